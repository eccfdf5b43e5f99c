// How much memory the program's pictures may take together.
#pragma once

#include <cstdint>

namespace imaging {

// A quarter of the machine's memory, between 256 MiB and 4 GiB. Half of it goes to the pictures
// being decoded ahead of their turn, a quarter to the thumbnails kept between builds and a
// quarter to those waiting to be written to disk.
std::int64_t pictureMemoryBudget();

} // namespace imaging
