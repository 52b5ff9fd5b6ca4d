/* The floor for start-up time and memory on this engine: one window, one web
 * view, one load, nothing else. Used by bench/whole-program and the e2e smoke
 * scenario as a reference embedder. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char **argv)
{
    const char *uri = argc > 1 ? argv[1] : "https://velmoria.com/";
    gtk_init(&argc, &argv);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_title(GTK_WINDOW(window), "bare-embedder");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
