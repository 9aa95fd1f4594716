// The GTK message box: a modal error dialog that returns when the person has closed it.

#include <gtk/gtk.h>

#include <string>

#include "tamsel/desktop/gtk/gtk_layer.hpp"

namespace tamsel::desktop::gtk {

void GtkMessageBox::show_error(const std::string& title, const std::string& body) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace tamsel::desktop::gtk
