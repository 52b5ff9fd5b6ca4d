// Toolkit and engine version checks of the GTK backend, in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Script message handlers with a reply, registered for a named script world.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed (script message handlers with reply)"
#endif

// The WebRTC setting of WebKitSettings.
#define VELMORIA_HAVE_WEBRTC_SETTING WEBKIT_CHECK_VERSION(2, 38, 0)
