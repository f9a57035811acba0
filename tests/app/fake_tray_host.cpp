// A tray host as a desktop panel offers it: owns the StatusNotifier watcher
// name on the session bus, says a host is registered, and accepts every item
// that registers. Runs until it is killed. Prints "ready" once it owns the
// name.

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* INTROSPECTION = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

GDBusNodeInfo* node = nullptr;

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar* iface, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // An item names its object path, or its bus name (then the path is the
    // default one); either way it is now shown.
    std::string item = service && service[0] == '/' ? std::string(sender) + service : std::string(service);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", iface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
    std::printf("registered %s\n", item.c_str());
    std::fflush(stdout);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

const GDBusInterfaceVTable VTABLE = {on_call, on_get, nullptr, {}};

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &VTABLE, nullptr, nullptr,
                                    nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main() {
  node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  if (!node) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
