/*
 * Creates tray icons and changes them by id. Each operation locks the weak application pointer,
 * hands a function to call_on_ui, and locks again inside it, because the application may end in
 * between. A TrayIcon holds no backend object: the id is looked up on each change, so a removed
 * tray gives an error instead of a dangling pointer.
 */
#include "appshell/tray.hpp"

#include "app_inner.hpp"

namespace appshell {

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
  auto inner = app.inner();
  if (!inner) return Error("the application has ended");
  std::weak_ptr<detail::AppInner> weak = inner;
  // Configuration and handlers are captured by value, so the function does not depend on the
  // builder.
  std::function<Result<TrayIcon>()> fn = [weak, config = config_, on_menu = on_menu_, on_icon = on_icon_]() {
    auto self = weak.lock();
    if (!self) return Result<TrayIcon>(Error("the application has ended"));
    return self->create_tray(config, on_menu, on_icon);
  };
  return inner->call_on_ui<Result<TrayIcon>>(std::move(fn));
}

namespace {

// `op` receives a tray found within the UI call and must not keep the reference.
template <typename Op>
Status with_tray(const std::weak_ptr<detail::AppInner>& weak, const std::string& id, Op op) {
  auto inner = weak.lock();
  if (!inner) return Error("the application has ended");
  std::function<Status()> fn = [weak, id, op]() -> Status {
    auto self = weak.lock();
    if (!self) return Error("the application has ended");
    auto* tray = self->find_tray(id);
    if (!tray) return Error("tray icon \"" + id + "\" not found");
    return op(*tray);
  };
  return inner->call_on_ui<Status>(std::move(fn));
}

}  // namespace

Status TrayIcon::set_menu(Menu menu) const {
  return with_tray(app_, id_, [menu](detail::TrayBackend& t) { return t.set_menu(menu); });
}

Status TrayIcon::set_tooltip(std::string text) const {
  return with_tray(app_, id_, [text](detail::TrayBackend& t) { return t.set_tooltip(text); });
}

Status TrayIcon::set_icon(Image image) const {
  return with_tray(app_, id_, [image](detail::TrayBackend& t) { return t.set_icon(image); });
}

Status TrayIcon::set_visible(bool visible) const {
  return with_tray(app_, id_, [visible](detail::TrayBackend& t) { return t.set_visible(visible); });
}

Status TrayIcon::remove() const {
  auto inner = app_.lock();
  if (!inner) return Error("the application has ended");
  std::weak_ptr<detail::AppInner> weak = app_;
  std::string id = id_;
  std::function<Status()> fn = [weak, id]() -> Status {
    // An application that has ended by now counts as success, as its tray needs no removal.
    if (auto self = weak.lock()) self->remove_tray(id);
    return {};
  };
  return inner->call_on_ui<Status>(std::move(fn));
}

}  // namespace appshell
