/*
 * Supplies the GTK backend to the backend-neutral build, passing the context through.
 */
#include "appshell/app.hpp"
#include "appshell/backend.hpp"

namespace appshell {

Result<App> Builder::build(Context context) {
  return build_with_backend(std::move(context), detail::make_gtk_backend());
}

}  // namespace appshell
