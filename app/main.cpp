// Builds the application object and the main window.
#include <QApplication>

#include "core/ProgramState.h"
#include "core/ui/AppSetup.h"
#include "core/ui/dfmShowInf.h"
#include "core/ui/dfmWork.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dh::ui::SetupApplication(app);
    dh::TProgramState state;
    dh::ui::TfmWork fmWork(state, dh::ui::fmShowInf());
    fmWork.showMaximized();
    return app.exec();
}
