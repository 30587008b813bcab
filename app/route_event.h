// The one place that decides which handler an event reaches, and the sink
// through which every window hands its events in.
#ifndef QUILLON_APP_ROUTE_EVENT_H_
#define QUILLON_APP_ROUTE_EVENT_H_

#include "app/image_view.h"
#include "app/program_event.h"

namespace quillon {

struct App;

// Calls exactly the handler that the event's kind, window, control, command
// or drop type names; events that name none are dropped.
void RouteEvent(App& app, const ProgramEvent& event);

// The sink of every window: routes the event, or, while another handler is
// still running (inside a drag, a menu or a dialog), holds it until that
// handler has ended, so that each handler runs to its end before the next
// starts.
void DispatchEvent(App& app, const ProgramEvent& event);
EventSink MakeSink(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_ROUTE_EVENT_H_
