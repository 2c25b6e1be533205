#include "RecordWindow.h"

#include "db/Database.h"

#include "records/RecordCoordinates.h"

#include "platform/ControlFamily.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/modFrmConfig.h"

#include "db/Reply.h"
#include "map/MapHistory.h"

#include <QCloseEvent>

#include <QApplication>
#include <QHeaderView>

using platform::twipsRect;
using platform::twipsToPixels;

namespace records {

RecordWindow::RecordWindow(const RecordWindowMember &member, QWidget *mainWindow, map::MapModel *model)
    : QWidget(mainWindow, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                              Qt::WindowCloseButtonHint),
      m_member(member), m_mainWindow(mainWindow), m_model(model)
{
    setObjectName(member.windowName());
    setWindowTitle(member.caption());
    resize(twipsToPixels(member.clientSize.width(), member.clientSize.height()));

    m_datPrimaryRS = new DataControl(member.caption(), member.selectStatement, this);
    m_datPrimaryRS->setCaption(QStringLiteral(" "));
    connect(m_datPrimaryRS, &DataControl::MoveComplete, this, &RecordWindow::datPrimaryRS_MoveComplete);
    connect(m_datPrimaryRS, &DataControl::Error, this, &RecordWindow::datPrimaryRS_Error);

    buildRows();

    m_grdDataGrid = new QTableView(this);
    m_grdDataGrid->setObjectName(QStringLiteral("grdDataGrid"));
    m_grdDataGrid->setGeometry(twipsRect(member.grid.x(), member.grid.y(), member.grid.width(), member.grid.height()));
    // The grid browses; the text boxes edit.
    m_grdDataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdDataGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grdDataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grdDataGrid->verticalHeader()->setDefaultSectionSize(twipsToPixels(255));
    m_grdDataGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    buildButtons();

    Form_Load();
}

map::MapModel *RecordWindow::model() const
{
    return m_model;
}

RecordWindow::~RecordWindow()
{
    if (m_model && m_held)
        m_model->releaseItem(*m_held);
    // The window goes back to the ordinary pointer whatever was set while it was open.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QLineEdit *RecordWindow::txtFields(int index) const
{
    return m_txtFields->element<QLineEdit>(index);
}

QLabel *RecordWindow::lblLabels(int index) const
{
    return m_lblLabels->element<QLabel>(index);
}

void RecordWindow::buildRows()
{
    m_txtFields = new platform::ControlFamily(QStringLiteral("txtFields"), nullptr, this);
    m_lblLabels = new platform::ControlFamily(QStringLiteral("lblLabels"), nullptr, this);
    for (int r = 0; r < m_member.rows.size(); ++r) {
        const RecordWindowMember::Row &row = m_member.rows.at(r);
        const int top = kFirstRowTop + r * m_member.rowStep;
        auto *label = new QLabel(row.column + QLatin1Char(':'), this);
        label->setGeometry(twipsRect(kLabelLeft, top, kLabelWidth, kLabelHeight));
        m_lblLabels->add(row.field, label);
        auto *box = new QLineEdit(this);
        box->setGeometry(twipsRect(kFieldLeft, top, kFieldWidth, kFieldHeight));
        m_txtFields->add(row.field, box);
        label->setBuddy(box);
        m_datPrimaryRS->bindField(box, row.column);
    }
    // The record number is the database's: shown, never edited.
    if (QLineEdit *number = txtFields(0))
        number->setEnabled(false);
}

void RecordWindow::buildButtons()
{
    m_picButtons = new QWidget(this);
    m_picButtons->setObjectName(QStringLiteral("picButtons"));
    auto button = [this](const char *name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, m_picButtons);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(left, 0, kButtonWidth, kButtonHeight));
        return b;
    };
    m_cmdAdd = button("cmdAdd", QStringLiteral("添加(&A)"), 59);
    // Records come into being only when a map item is placed.
    m_cmdAdd->setVisible(false);
    m_cmdUpdate = button("cmdUpdate", QStringLiteral("更新(&U)"), 1239);
    m_cmdDelete = button("cmdDelete", QStringLiteral("删除(&D)"), 2419);
    m_cmdClose = button("cmdClose", QStringLiteral("关闭(&C)"), 3600);
    connect(m_cmdUpdate, &QPushButton::clicked, this, &RecordWindow::cmdUpdate_Click);
    connect(m_cmdDelete, &QPushButton::clicked, this, &RecordWindow::cmdDelete_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &RecordWindow::cmdClose_Click);
}

void RecordWindow::Form_Load()
{
    modFrmConfig::PrepareRecordForm(this);
    // Names are changed only where the change can follow on the map.
    if (m_tag.isEmpty())
        nameField()->setEnabled(false);
    datPrimaryRS_MoveComplete();
    const modFrmConfig::ItemReference ref = modFrmConfig::splitItemReference(m_datPrimaryRS->Tag());
    if (const auto key = map::ItemKey::from(ref.key, ref.index); key && m_model && !m_tag.isEmpty()) {
        m_held = *key;
        m_model->holdItem(*key);
        // A new item that another clerk's row pushed to the next index is
        // held under it.
        connect(m_model, &map::MapModel::itemRekeyed, this, [this](const map::ItemKey &from, const map::ItemKey &to) {
            if (m_held == from)
                m_held = to;
        });
    }
    m_datPrimaryRS->bindGrid(m_grdDataGrid);
    // On a georeferenced map a strip above the buttons shows where the
    // record's item lies; the window grows by it, the rest keeps its place.
    RecordCoordinates::makeFor(m_model, int(m_member.category - data::categories().data()), this,
                               [this](RecordCoordinates *made) {
                                   if (!made)
                                       return;
                                   m_coordinates = made;
                                   resize(width(), height() + twipsToPixels(kButtonBarHeight));
                                   m_coordinates->show();
                                   datPrimaryRS_MoveComplete();
                                   Form_Resize();
                               });
    Form_Resize();
}

void RecordWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void RecordWindow::Form_Resize()
{
    const int dataHeight = twipsToPixels(kDataControlHeight);
    const int barHeight = twipsToPixels(kButtonBarHeight);
    // Both bars are docked at the bottom, the data control below the buttons.
    m_datPrimaryRS->setGeometry(0, height() - dataHeight, width(), dataHeight);
    m_picButtons->setGeometry(0, height() - dataHeight - barHeight, width(), barHeight);
    const int strip = m_coordinates ? barHeight : 0;
    if (m_coordinates)
        m_coordinates->setGeometry(0, height() - dataHeight - 2 * barHeight, width(), barHeight);

    // The grid keeps its left and top; it reaches to the right edge and
    // takes the height left above the bars. A negative height is refused: the grid keeps
    // the height it had.
    QRect grid = m_grdDataGrid->geometry();
    grid.setWidth(width() - grid.x());
    const double heightTwips = platform::pixelsToTwips(height() - strip) - m_member.grid.y() - kDataControlHeight -
                               kGridGap - kButtonBarHeight;
    if (heightTwips >= 0)
        grid.setHeight(twipsToPixels(heightTwips));
    m_grdDataGrid->setGeometry(grid);
}

void RecordWindow::cmdUpdate_Click()
{
    // With no current record the name field is blank: that is no name to
    // give the map item, and there is no record to write.
    if (m_datPrimaryRS->currentRow() < 0 || m_datPrimaryRS->busy())
        return;
    modFrmConfig::SyncItemName(this, nameField()->text());
}

void RecordWindow::cmdDelete_Click()
{
    // With no current record there is nothing to delete, and nothing on
    // the map may go for it.
    if (m_datPrimaryRS->currentRow() < 0 || m_datPrimaryRS->busy())
        return;
    const QString name = nameField()->text();
    const QVariant number = modFrmConfig::currentRecordNumber(this);
    // A record that cannot go this way is refused before the question.
    modFrmConfig::CanDeleteRecord(this, name, [this, name, number](const modFrmConfig::DeleteCheck &check) {
        if (!check.failure.isEmpty()) {
            platform::reportFailure(QStringLiteral("删除记录失败, 记录没有删除: "), check.failure, this);
            return;
        }
        if (!check.allowed) {
            platform::MsgBox(check.refusal, platform::vbOKOnly + platform::vbExclamation, this);
            return;
        }
        if (platform::MsgBox(m_member.deletePrompt + name + QStringLiteral("的信息?"),
                             platform::vbYesNo + platform::vbQuestion, this) != platform::vbYes)
            return;
        if (!check.goesWith || !m_model) {
            m_datPrimaryRS->Delete([this](bool ok, const QString &why) {
                if (!ok) {
                    platform::reportFailure(QStringLiteral("删除记录失败, 记录没有删除: "), why, this);
                    return;
                }
                afterDelete();
            });
            return;
        }
        // The record and the item's row go together or not at all.
        const map::ItemReplyPtr reply = m_model->history()->removeItem(*check.goesWith, number);
        connect(reply.get(), &db::Reply::finished, this, [this, r = reply.get()] {
            if (!r->ok()) {
                if (r->refusal() == int(map::MapModel::Refused::MapRow))
                    platform::reportFailure(QStringLiteral("删除地图信息失败, 记录没有删除: "), r->error(), this);
                else
                    platform::reportFailure(QStringLiteral("删除记录失败, 记录没有删除: "), r->error(), this);
                return;
            }
            m_datPrimaryRS->currentDeleted();
            afterDelete();
        });
    });
}

void RecordWindow::afterDelete()
{
    m_datPrimaryRS->MoveNext();
    if (m_datPrimaryRS->atEnd())
        m_datPrimaryRS->MoveLast();
}

void RecordWindow::cmdClose_Click()
{
    close();
}

void RecordWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing || m_datPrimaryRS->currentRow() < 0) {
        QWidget::closeEvent(event);
        return;
    }
    QSqlRecord before;
    QSqlRecord after;
    if (!m_datPrimaryRS->takeEdits(&before, &after)) {
        QWidget::closeEvent(event);
        return;
    }
    // What was typed goes only where the clerk says, as a move would store it.
    enum { Save, Drop, Stay };
    switch (platform::ChoiceBox(QStringLiteral("保存修改吗?"), platform::vbQuestion,
                                {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")}, Save, Stay,
                                this)) {
    case Save:
        event->ignore();
        modFrmConfig::SyncItemName(this, nameField()->text(), [this](bool ok) {
            if (!ok)
                return;
            m_closing = true;
            close();
        });
        return;
    case Drop:
        QWidget::closeEvent(event);
        return;
    default:
        event->ignore();
        return;
    }
}

void RecordWindow::datPrimaryRS_MoveComplete()
{
    // Only a record shown can be edited: an emptied window takes no typing.
    const bool current = m_datPrimaryRS->currentRow() >= 0;
    // A login that may only read sees the record, and changes nothing.
    const bool readOnly = m_model && m_model->database()->isReadOnly();
    for (int i = 1; i < m_member.rows.size(); ++i) {
        if (QLineEdit *box = txtFields(i)) {
            box->setEnabled(current && (i != m_member.nameField || !m_tag.isEmpty()));
            box->setReadOnly(readOnly);
        }
    }
    m_cmdUpdate->setEnabled(!readOnly);
    m_cmdDelete->setEnabled(!readOnly);
    if (m_coordinates)
        m_coordinates->showFor(m_datPrimaryRS->currentRow() >= 0 ? nameField()->text() : QString(), m_held);
    if (!m_member.followsPosition)
        return;
    const int position = m_datPrimaryRS->AbsolutePosition();
    m_datPrimaryRS->setCaption(position > 0 ? QStringLiteral("记录 ") + QString::number(position) : QStringLiteral(" "));
}

void RecordWindow::datPrimaryRS_Error(const QString &description)
{
    platform::MsgBox(QStringLiteral("Data error event hit err:") + description, platform::vbOKOnly, this);
}


QWidget *showRecordWindow(const data::Category &category, QWidget *mainWindow, map::MapModel *model)
{
    const RecordWindowMember *member = memberFor(category.key);
    if (!member)
        return nullptr;
    return platform::showWindowOnce(member->windowName(),
                                    [member, mainWindow, model] { return new RecordWindow(*member, mainWindow, model); })
        .window;
}

} // namespace records
