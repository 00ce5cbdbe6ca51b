/*
 * Zeroes every block, at construction and again on reset.
 */
#include "Task.h"

#include <cstring>

namespace daskor {

Task::Task() : blocks{} {}

void Task::reset() { std::memset(&blocks, 0, sizeof blocks); }

}  // namespace daskor
