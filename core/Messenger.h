#pragma once
// The one modal message routine of the program. Kinds: 0 error "Ошибка",
// 1 confirmation "Подтверждение", 2 input "Ввод данных", 3 information "Информация",
// 4 warning "Внимание". Results: 1 for "OK"/"Да", 2 for "Нет"/"Отмена" or a closed dialog.
#include <string>

namespace dh {

enum MsgKind { mkError = 0, mkConfirm = 1, mkInput = 2, mkInfo = 3, mkWarning = 4 };

class Messenger {
public:
    virtual ~Messenger() = default;
    virtual int ShowMsg(const std::string& text, int kind) = 0;
    // Shows the input kind; `value` receives the typed text. The field keeps its text
    // between calls unless ClearInput is called; `masked` hides the typed characters.
    virtual int ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked = false) = 0;
    virtual void ClearInput() = 0;
};

} // namespace dh
