/*
 * Turns a help topic into HTML for the window's text view, and topic ids into link addresses and
 * back. topicHtml writes the title and then the blocks in file order, passing their text through
 * appendText, which escapes it and marks the words a search found. One flag runs through all those
 * calls, so the "hit" anchor is written at most once.
 */
#include "platform/help/topic_html.h"

#include "platform/help/search.h"

namespace platform {

namespace {

// topicHref puts this in front and hrefTopic takes it off again.
const QString kScheme = QStringLiteral("topic:");

// The text with the words the terms find wrapped in a highlight.
void appendText(QString& html, const QString& text, const QStringList& terms, bool& anchored, bool inLink = false)
{
    if (terms.isEmpty()) {
        html += text.toHtmlEscaped();
        return;
    }
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        // The text is cut into alternating runs of word characters and others. A run is marked as
        // a whole, so the term "conv" highlights all of "convert".
        const bool word = text[i].isLetterOrNumber();
        while (i < n && text[i].isLetterOrNumber() == word)
            ++i;
        const QString piece = text.mid(start, i - start);
        bool found = false;
        if (word) {
            const QString folded = searchFold(piece);
            for (const QString& term : terms)
                found = found || termFinds(term, folded);
        }
        if (!found) {
            html += piece.toHtmlEscaped();
            continue;
        }
        if (!anchored && !inLink) {  // an anchor cannot stand inside a link
            html += QStringLiteral("<a name=\"hit\"></a>");
            anchored = true;
        }
        html += QStringLiteral("<span style=\"background-color:#ffe45c\">") + piece.toHtmlEscaped()
            + QStringLiteral("</span>");
    }
}

} // namespace

QString topicHref(const QString& id)
{
    return kScheme + id;
}

QString hrefTopic(const QString& href)
{
    return href.startsWith(kScheme) ? href.mid(kScheme.size()) : QString();
}

QString topicHtml(const HelpTopic& topic, const QStringList& highlight)
{
    bool anchored = false;
    QString html = QStringLiteral("<html><body><h2>");
    // The title comes first, so a word found there takes the anchor.
    appendText(html, topic.title, highlight, anchored);
    html += QStringLiteral("</h2>\n");
    bool inList = false;
    for (const HelpBlock& block : topic.blocks) {
        const bool item = block.kind == HelpBlockKind::ListItem;
        // Neighbouring items share one list: it opens before the first and closes when a block of
        // another kind follows. A list that ends the topic is closed after the loop.
        if (item != inList) {
            html += item ? QStringLiteral("<ul>\n") : QStringLiteral("</ul>\n");
            inList = item;
        }
        const char* tag = item                                   ? "li"
            : block.kind == HelpBlockKind::Heading               ? "h3"
            : block.kind == HelpBlockKind::Example               ? "pre"
                                                                 : "p";
        html += QStringLiteral("<%1>").arg(QLatin1String(tag));
        for (const HelpSpan& span : block.spans) {
            // The id stands inside a quoted attribute, so it is escaped like text.
            if (!span.link.isEmpty())
                html += QStringLiteral("<a href=\"%1\">").arg(topicHref(span.link).toHtmlEscaped());
            if (span.emphasis)
                html += QStringLiteral("<b>");
            appendText(html, span.text, highlight, anchored, !span.link.isEmpty());
            if (span.emphasis)
                html += QStringLiteral("</b>");
            if (!span.link.isEmpty())
                html += QStringLiteral("</a>");
        }
        html += QStringLiteral("</%1>\n").arg(QLatin1String(tag));
    }
    if (inList)
        html += QStringLiteral("</ul>\n");
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace platform
