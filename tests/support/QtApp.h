#pragma once

#include <QCoreApplication>

namespace qs::test {

// The one application object of a test program (QCoreApplication, or QApplication for widget
// tests), made on first use and kept to the end.
template <typename App>
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "quillset-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new App(argc, argv);
}

inline void ensureCoreApplication() { ensureApplication<QCoreApplication>(); }

}  // namespace qs::test
