// The built-in pages on using the help window, which Using Help shows without any help file.
#pragma once

#include "platform/help/document.h"

#include <memory>

namespace platform {

std::shared_ptr<const HelpDocument> helpOnHelp();

} // namespace platform
