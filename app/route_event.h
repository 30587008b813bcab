// The one place that decides which handler an event reaches.
#ifndef QUILLON_APP_ROUTE_EVENT_H_
#define QUILLON_APP_ROUTE_EVENT_H_

#include "app/program_event.h"

namespace quillon {

struct App;

// Calls exactly the handler that the event's kind, window, control, command
// or drop type names; events that name none are dropped.
void RouteEvent(App& app, const ProgramEvent& event);

}  // namespace quillon

#endif  // QUILLON_APP_ROUTE_EVENT_H_
