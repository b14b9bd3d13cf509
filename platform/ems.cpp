// Expanded memory manager: handles own runs of 16 KB logical pages; mapping a page points one of
// the four physical pages of the frame at it.
#include "platform/ems.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/address_space.h"
#include "platform/registers.h"

namespace {

constexpr uint16_t kDriverSegment = 0xC800;  // where the device header lives
constexpr int kMaxHandles = 255;

struct EmsHandle {
  uint8_t* pages = nullptr;  // count × 16 KB
  uint32_t count = 0;
  bool used = false;
};

struct EmsManager {
  bool present = false;
  uint8_t version = 0x40;
  uint32_t totalPages = 0;
  uint32_t allocatedPages = 0;
  std::vector<EmsHandle> handles = std::vector<EmsHandle>(kMaxHandles + 1);
  // What each physical page shows, to forget mappings of a released handle.
  int mappedHandle[4] = {-1, -1, -1, -1};
};

EmsManager& Manager() {
  static EmsManager manager;
  return manager;
}

bool ValidHandle(const EmsManager& ems, uint16_t handle) {
  return handle >= 1 && handle <= kMaxHandles && ems.handles[handle].used;
}

void Allocate(EmsManager& ems, Registers* r) {
  uint32_t count = r->b.x;
  if (count > ems.totalPages) {
    r->a.b.h = EMS_NOT_ENOUGH_PAGES;
    return;
  }
  if (count > ems.totalPages - ems.allocatedPages) {
    r->a.b.h = EMS_NOT_ENOUGH_FREE_PAGES;
    return;
  }
  for (uint16_t h = 1; h <= kMaxHandles; ++h) {
    EmsHandle& slot = ems.handles[h];
    if (slot.used) continue;
    // Zeroed host pages: the contents of new EMS pages are undefined; zero is one such content.
    slot.pages = static_cast<uint8_t*>(std::calloc(count == 0 ? 1 : count, kEmsPageBytes));
    if (slot.pages == nullptr) {
      r->a.b.h = EMS_NOT_ENOUGH_FREE_PAGES;
      return;
    }
    slot.count = count;
    slot.used = true;
    ems.allocatedPages += count;
    r->d.x = h;
    r->a.b.h = EMS_OK;
    return;
  }
  r->a.b.h = EMS_NO_HANDLES;
}

void Map(EmsManager& ems, Registers* r) {
  uint8_t physical = r->a.b.l;
  uint16_t handle = r->d.x;
  uint16_t logical = r->b.x;
  if (!ValidHandle(ems, handle)) {
    r->a.b.h = EMS_BAD_HANDLE;
    return;
  }
  if (physical > 3) {
    r->a.b.h = EMS_BAD_PHYSICAL_PAGE;
    return;
  }
  EmsHandle& slot = ems.handles[handle];
  if (logical == 0xFFFF) {  // unmap
    MapPhysicalPage(physical, nullptr);
    ems.mappedHandle[physical] = -1;
    r->a.b.h = EMS_OK;
    return;
  }
  if (logical >= slot.count) {
    r->a.b.h = EMS_BAD_LOGICAL_PAGE;
    return;
  }
  MapPhysicalPage(physical, slot.pages + static_cast<size_t>(logical) * kEmsPageBytes);
  ems.mappedHandle[physical] = handle;
  r->a.b.h = EMS_OK;
}

void Release(EmsManager& ems, Registers* r) {
  uint16_t handle = r->d.x;
  if (!ValidHandle(ems, handle)) {
    r->a.b.h = EMS_BAD_HANDLE;
    return;
  }
  EmsHandle& slot = ems.handles[handle];
  for (int p = 0; p < 4; ++p) {
    if (ems.mappedHandle[p] == handle) {
      MapPhysicalPage(p, nullptr);
      ems.mappedHandle[p] = -1;
    }
  }
  std::free(slot.pages);
  ems.allocatedPages -= slot.count;
  slot = EmsHandle{};
  r->a.b.h = EMS_OK;
}

void EmsService(Registers* r) {
  EmsManager& ems = Manager();
  switch (r->a.b.h) {
    case 0x40:
      r->a.b.h = EMS_OK;
      break;
    case 0x41:
      r->b.x = kEmsFrameSegment;
      r->a.b.h = EMS_OK;
      break;
    case 0x42:
      r->b.x = static_cast<uint16_t>(ems.totalPages - ems.allocatedPages);
      r->d.x = static_cast<uint16_t>(ems.totalPages);
      r->a.b.h = EMS_OK;
      break;
    case 0x43:
      Allocate(ems, r);
      break;
    case 0x44:
      Map(ems, r);
      break;
    case 0x45:
      Release(ems, r);
      break;
    case 0x46:
      r->a.b.l = ems.version;
      r->a.b.h = EMS_OK;
      break;
    default:
      r->a.b.h = EMS_BAD_FUNCTION;
      break;
  }
}

void ReleaseAll(EmsManager& ems) {
  for (EmsHandle& slot : ems.handles) {
    std::free(slot.pages);
    slot = EmsHandle{};
  }
  ems.allocatedPages = 0;
  for (int& h : ems.mappedHandle)
    h = -1;
}

}  // namespace

void ResetEms(uint32_t pages, uint8_t version) {
  EmsManager& ems = Manager();
  ReleaseAll(ems);
  ems.present = pages > 0;
  ems.totalPages = pages > 0xFFFF ? 0xFFFF : pages;
  ems.version = version;
  if (!ems.present) return;  // vector 67h stays 0000:0000, where no "EMMXXXX0" can be found
  // Device header: the driver name sits at offset 000Ah of the segment the vector points into.
  std::memcpy(RealAddress(kDriverSegment, 0x000A), "EMMXXXX0", 8);
  SetInterruptVector(0x67, kDriverSegment, 0x0100);
  SetInterruptHandler(0x67, EmsService);
  SetPageFrame(kEmsFrameSegment);
}

uint32_t EmsHandlesInUse() {
  uint32_t count = 0;
  for (const EmsHandle& slot : Manager().handles)
    count += slot.used ? 1 : 0;
  return count;
}
