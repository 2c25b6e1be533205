#include "SelectOnFocus.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace tools {
namespace {

class SelectAllOnFocus final : public QObject
{
public:
    SelectAllOnFocus(QWidget *box, std::function<void()> selectAll)
        : QObject(box), m_box(box), m_selectAll(std::move(selectAll))
    {
        box->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Not when a menu or a list popped up over the box gives it back.
        if (watched == m_box && event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            // A click that brought the focus places the cursor after this
            // event: the text is selected once the click is handled.
            QTimer::singleShot(0, m_box, m_selectAll);
        }
        return false;
    }

private:
    QPointer<QWidget> m_box;
    std::function<void()> m_selectAll;
};

} // namespace

void selectAllOnFocus(QLineEdit *box)
{
    new SelectAllOnFocus(box, [box] { box->selectAll(); });
}

void selectAllOnFocus(QPlainTextEdit *box)
{
    new SelectAllOnFocus(box, [box] { box->selectAll(); });
}

} // namespace tools
