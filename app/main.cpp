// Builds the application object and the main window; the organisation is set up before
// the window is shown, and the program ends at once when none was chosen.
#include <QApplication>

#include "app/StartUp.h"
#include "core/Clock.h"
#include "core/ProgramState.h"
#include "core/ui/AppSetup.h"
#include "core/ui/dfmShowInf.h"
#include "core/ui/dfmWork.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dh::ui::SetupApplication(app);
    dh::TProgramState state;
    dh::SystemClock clock;
    dh::Messenger& messenger = dh::ui::fmShowInf();
    int rc = 0;
    {
        dh::ui::TfmWork fmWork(state, messenger);
        dh::app::TStartUp startUp(state, messenger, clock);
        if (!startUp.FormCreate(fmWork)) return 0;
        fmWork.showMaximized();
        rc = app.exec();
        startUp.FormDestroy();
    }
    return rc;
}
