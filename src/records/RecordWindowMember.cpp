/*
 * Holds the constants that set the record windows apart and finds them by category key. The table
 * is built on the first call and then handed out by reference, so a window can keep a reference to
 * its entry. Each entry points to its catalogue category, looked up while the table is built, so
 * the catalogue must be able to answer by then.
 */
#include "RecordWindowMember.h"

namespace records {

// Matches the text box index, not the row's position: in the hotel window index 5 stands on the
// second row and gives 名称.
QString RecordWindowMember::columnOf(int field) const
{
    for (const Row &r : rows) {
        if (r.field == field)
            return r.column;
    }
    return {};
}

namespace {

using Rows = QList<RecordWindowMember::Row>;

// Rows whose text boxes stand in index order, one per row.
Rows inOrder(std::initializer_list<const char16_t *> columns)
{
    // The index follows the place in the list, so the nameField given beside it must be the place
    // of the name column: 企业名称 is seventh in the factory's list, hence 6.
    Rows rows;
    int i = 0;
    for (const char16_t *c : columns)
        rows.append({QString::fromUtf16(c), i++});
    return rows;
}

// Keys are looked up exactly as spelled in the table below, usrShool included.
const data::Category *cat(const char *key)
{
    return data::categoryByKey(QString::fromLatin1(key));
}

} // namespace

const std::array<RecordWindowMember, data::kCategoryCount> &recordWindowMembers()
{
    // The grid's top follows from the rows: the hospital window has 4 rows of 320 twips from 60,
    // so its grid starts at 60 + 4 * 320 = 1340. A new row means moving the grid and raising the
    // client height too.
    static const std::array<RecordWindowMember, data::kCategoryCount> members = {{
        {cat("usrHotel"), {7260, 5220}, QStringLiteral("select 编号,名称,电话,电子邮箱,房间数目,级别 from 酒店宾馆"),
         // The hotel window was laid out with the name on the second row
         // although its text box is element 5.
         Rows{{QStringLiteral("编号"), 0}, {QStringLiteral("名称"), 5}, {QStringLiteral("电话"), 1},
              {QStringLiteral("电子邮箱"), 2}, {QStringLiteral("房间数目"), 3}, {QStringLiteral("级别"), 4}},
         5, {120, 2040, 6720, 2505}, false, QStringLiteral("您确定删除 酒店名称为"), 327},
        {cat("usrFactory"), {5745, 4275}, QStringLiteral("select 编号,企业名称,产品,电话,概况,类型,排污指标 from 企业工厂 "),
         inOrder({u"编号", u"产品", u"电话", u"概况", u"类型", u"排污指标", u"企业名称"}), 6, {0, 2300, 5765, 1300}, true,
         QStringLiteral("您确定删除 企业名称名称为"), 320},
        {cat("usrGov"), {5745, 4605},
         QStringLiteral("select 编号,名称,包含景点,政府驻地,地区概况,面积,人口分布,人口总数 from 行政区 "),
         inOrder({u"编号", u"包含景点", u"政府驻地", u"地区概况", u"面积", u"名称", u"人口分布", u"人口总数"}), 5,
         {0, 2620, 5765, 1300}, true, QStringLiteral("您确定删除 行政区名称为"), 320},
        {cat("usrShool"), {5745, 4920},
         QStringLiteral("select 编号,名称,电话,概况,学生总数,院系设置,占地面积,重点实验室,重点专业 from 学校"),
         inOrder({u"编号", u"电话", u"概况", u"名称", u"学生总数", u"院系设置", u"占地面积", u"重点实验室", u"重点专业"}), 3,
         {0, 2940, 5765, 1300}, true, QStringLiteral("您确定删除 学校名称为"), 320},
        {cat("usrHospital"), {5745, 3315}, QStringLiteral("select 编号,名称,电话,级别 from 医院 "),
         inOrder({u"编号", u"名称", u"电话", u"级别"}), 1, {0, 1340, 5765, 1300}, true,
         QStringLiteral("您确定删除医院名称为"), 320},
        {cat("usrBank"), {5745, 3315}, QStringLiteral("select 编号,名称,电话,营业时间 from 银行网点"),
         inOrder({u"编号", u"名称", u"电话", u"营业时间"}), 1, {0, 1340, 5765, 1300}, true,
         QStringLiteral("您确定删除 银行网点名称为"), 320},
        {cat("usrPost"), {5745, 3315}, QStringLiteral("select 编号,名称,电话,营业时间 from 邮政网点"),
         inOrder({u"编号", u"名称", u"电话", u"营业时间"}), 1, {0, 1340, 5765, 1300}, true,
         QStringLiteral("您确定删除 邮政网点名称为"), 320},
        {cat("usrHouse"), {5745, 3960}, QStringLiteral("select 编号,小区名称,概况,入住人数,物业公司名称,住宅面积 from 住宅区 "),
         inOrder({u"编号", u"小区名称", u"概况", u"入住人数", u"物业公司名称", u"住宅面积"}), 1, {0, 1980, 5765, 1300}, true,
         QStringLiteral("您确定删除 住宅区名称为"), 320},
        {cat("usrMine"), {5745, 3960}, QStringLiteral("select 编号,矿区名称,储量,概况,矿物类别,年产量 from 矿产资源"),
         inOrder({u"编号", u"储量", u"概况", u"矿区名称", u"矿物类别", u"年产量"}), 3, {0, 1980, 5765, 1300}, true,
         QStringLiteral("您确定删除 矿产资源名称为"), 320},
        {cat("usrMarket"), {5745, 3645}, QStringLiteral("select 编号,电话,名称,营业面积,营业时间 from 大型商场"),
         inOrder({u"编号", u"电话", u"名称", u"营业面积", u"营业时间"}), 2, {0, 1660, 5765, 1300}, true,
         QStringLiteral("您确定删除 商场名称为"), 320},
    }};
    return members;
}

const RecordWindowMember *memberFor(const QString &categoryKey)
{
    for (const RecordWindowMember &m : recordWindowMembers()) {
        // An entry whose key the catalogue did not know has a null category and is passed over.
        if (m.category && m.category->key == categoryKey)
            return &m;
    }
    return nullptr;
}

} // namespace records
