#pragma once
// Several Qt Test classes share one program (one link instead of one per file). A test file
// ends in DH_QTEST_MAIN(Class) instead of QTEST_MAIN(Class); the program's first argument names
// the class to run, and the arguments after it go to QTest as usual:
//   dh_qtest_register_ui MoveEditorTest -o -,txt someTestFunction

#include <QtTest>

namespace dh::test {

using QtTestEntry = int (*)(int argc, char** argv);

// Registers a class's entry under its name; called from static initialisers.
bool RegisterQtTest(const char* name, QtTestEntry entry);

}  // namespace dh::test

// The same set-up as QTEST_MAIN: a QApplication, 96 dpi, the source path for QFINDTESTDATA.
#define DH_QTEST_MAIN(TestObject)                                                       \
    namespace {                                                                         \
    int dhQtTestRun_##TestObject(int argc, char** argv) {                               \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();              \
        QTEST_MAIN_SETUP()                                                              \
        TestObject tc;                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                      \
        return QTest::qExec(&tc, argc, argv);                                           \
    }                                                                                   \
    const bool dhQtTestRegistered_##TestObject =                                        \
        dh::test::RegisterQtTest(#TestObject, &dhQtTestRun_##TestObject);               \
    }

// For a class whose file sets up its own application: registers a function of the same
// signature as main.
#define DH_QTEST_ENTRY(TestObject, function)                                            \
    namespace {                                                                         \
    const bool dhQtTestRegistered_##TestObject =                                        \
        dh::test::RegisterQtTest(#TestObject, &function);                               \
    }
