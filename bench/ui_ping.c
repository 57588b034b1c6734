/* Pings a window the way a window manager does (_NET_WM_PING) and records how long each
 * answer takes: the program answers from its interface thread's event loop, so the longest
 * answer bounds the longest time that thread did not handle events, measured from outside.
 *
 *   ui_ping WINDOW_ID OUT_FILE [INTERVAL_MS]
 *
 * One ping at a time, the next INTERVAL_MS (default 20) after the answer to the last. Writes
 * "start NS" (the start on the monotonic clock, as the program's probe does), then
 * "ping T MS" per answer (T: milliseconds since the start, at the answer) to OUT_FILE, and
 * "max-ping MS" when it gets SIGTERM or SIGINT, or when the window is gone. Built by
 * bench/ui_responsiveness.sh with the system's C compiler and libxcb. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

static volatile sig_atomic_t stop = 0;
static void on_signal(int sig) {
  (void)sig;
  stop = 1;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ui_ping WINDOW_ID OUT_FILE [INTERVAL_MS]\n");
    return 2;
  }
  const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
  FILE* out = fopen(argv[2], "w");
  const int interval = argc > 3 ? atoi(argv[3]) : 20;
  if (!out) return 1;
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screen_number);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  /* The answer is sent to the root window for those who listen to its structure. */
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");
  const double start = now_ms();
  fprintf(out, "start %.0f\n", start * 1e6);
  double longest = 0;
  uint32_t stamp = 1;
  while (!stop) {
    xcb_client_message_event_t m;
    memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = protocols;
    m.data.data32[0] = ping;
    m.data.data32[1] = ++stamp;
    m.data.data32[2] = window;
    const double sent = now_ms();
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&m);
    xcb_flush(c);
    int answered = 0;
    while (!stop && !answered) {
      struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, 100);
      xcb_generic_event_t* e;
      while ((e = xcb_poll_for_event(c)) != NULL) {
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const xcb_client_message_event_t* r = (const xcb_client_message_event_t*)e;
          if (r->type == protocols && r->data.data32[0] == ping && r->data.data32[1] == stamp)
            answered = 1;
        }
        free(e);
      }
      if (xcb_connection_has_error(c)) stop = 1;
      /* A window that is gone answers no more: its absence ends the run. */
      xcb_get_window_attributes_reply_t* a =
          answered ? NULL
                   : xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), NULL);
      if (!answered && !a) stop = 1;
      free(a);
    }
    if (!answered) break;
    const double t = now_ms(), took = t - sent;
    if (took > longest) longest = took;
    fprintf(out, "ping %.3f %.3f\n", t - start, took);
    fflush(out);
    struct timespec pause = {interval / 1000, (long)(interval % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  fprintf(out, "max-ping %.3f\n", longest);
  fclose(out);
  xcb_disconnect(c);
  return 0;
}
