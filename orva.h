// The ORVA imaging toolkit: every public header. A program outside the repository includes this
// file (with the repository root on its include path) and links the `orva` library.
#pragma once

#include "platform/address_space.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/registers.h"
#include "platform/xms.h"

#include "core/bitmap.h"
#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"

#include "process/whole_image.h"
