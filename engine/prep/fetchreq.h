// A fetch request: one wanted image of a shot, the frame of its source and the
// preprocessing plan that shapes it, evaluated at its frame. Requests key the
// frame caches and are the unit of work of the fetcher; two requests name the
// same image when FetchRequestEqual.
#pragma once

#include <cstdint>

#include "prep/prepplan.h"

// The request is its plan and the source frame: the plan's settings read as
// the request's own.
struct FetchRequest : PrepPlan {
  int32_t frame = 0;

  FetchRequest() = default;
  FetchRequest(const FetchRequest&) = delete;
  FetchRequest& operator=(const FetchRequest&) = delete;

  PrepPlan& Plan() { return *this; }
  const PrepPlan& Plan() const { return *this; }
};

// Deep copy: another reference on the colour and lens maps, the arrays copied.
void CopyFetchRequest(FetchRequest& dst, const FetchRequest& src);
FetchRequest* NewFetchRequestCopy(const FetchRequest& src);
// Releases the colour and lens maps and empties the arrays (the destructor does it too).
void FreeFetchRequest(FetchRequest& r);
void DeleteFetchRequest(FetchRequest* r);
// Takes one reference on map and stores it (releasing the previous one).
void SetRequestColorMap(FetchRequest& r, ColorMap* map);

// The cache key comparison: is the stored request good for the wanted one?
bool FetchRequestEqual(const FetchRequest& wanted, const FetchRequest& stored);
