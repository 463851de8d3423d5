#include "engine/Data.h"

namespace cocos2d {
const Data Data::Null;
}
