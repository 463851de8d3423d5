/*
 * Defines `Data::Null`, a shared empty buffer.
 */
#include "engine/Data.h"

namespace engine2d {
const Data Data::Null;
}
