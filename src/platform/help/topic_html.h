// A help topic as the rich text the help window shows.
#pragma once

#include "platform/help/document.h"

#include <QString>
#include <QStringList>

namespace platform {

// The topic's title, headings, paragraphs, lists, emphasis and links; links lead to
// topicHref(id). Words that one of the case-folded terms begins are highlighted, and the first
// of them carries the anchor "hit".
QString topicHtml(const HelpTopic& topic, const QStringList& highlight = {});

QString topicHref(const QString& id);
// The topic id of a link made by topicHref; empty for any other link.
QString hrefTopic(const QString& href);

} // namespace platform
