/*
 * Holds the fixed table of facility categories and the lookups over it. The table is built on the
 * first call of categories() and stays unchanged afterwards, so the pointers the lookups return
 * remain good for the rest of the run and are not the caller's to delete. requiredTables() derives
 * its list from the same rows, so a changed caption also changes which table is expected.
 */
#include "Catalogue.h"

namespace data {

const std::array<Category, kCategoryCount> &categories()
{
    // The rows are filled by position, in the field order of Category. The three numbers are
    // paletteTop, templateLeft and templateTop, and swapping them would still compile: usrHotel
    // has its palette icon at 1320 and its template at left 4560, top 960. A row's nameColumn must
    // also stand in its column list, but not at a fixed place: it is at index 2 for 大型商场 and at
    // index 1 in the other rows. With fewer rows than kCategoryCount the array would end in blank
    // entries without a compile error.
    static const std::array<Category, kCategoryCount> table = {{
        {QStringLiteral("usrHotel"), QStringLiteral("酒店宾馆"), QStringLiteral("mnuHotel"), QStringLiteral("名称"),
         QStringLiteral("frm酒店宾馆"), 1320, 4560, 960,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("电子邮箱"), QStringLiteral("房间数目"), QStringLiteral("级别")}},
        {QStringLiteral("usrFactory"), QStringLiteral("企业工厂"), QStringLiteral("mnuFactory"), QStringLiteral("企业名称"),
         QStringLiteral("frm企业工厂"), 2115, 4560, 1890,
         {QStringLiteral("编号"), QStringLiteral("企业名称"), QStringLiteral("产品"), QStringLiteral("电话"), QStringLiteral("概况"), QStringLiteral("类型"), QStringLiteral("排污指标")}},
        {QStringLiteral("usrGov"), QStringLiteral("行政区"), QStringLiteral("mnuGov"), QStringLiteral("名称"),
         QStringLiteral("frm行政区"), 2925, 4560, 2685,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("包含景点"), QStringLiteral("政府驻地"), QStringLiteral("地区概况"), QStringLiteral("面积"), QStringLiteral("人口分布"), QStringLiteral("人口总数")}},
        {QStringLiteral("usrShool"), QStringLiteral("学校"), QStringLiteral("mnuShool"), QStringLiteral("名称"),
         QStringLiteral("frm学校"), 3720, 4560, 3495,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("概况"), QStringLiteral("学生总数"), QStringLiteral("院系设置"), QStringLiteral("占地面积"), QStringLiteral("重点实验室"), QStringLiteral("重点专业")}},
        {QStringLiteral("usrHospital"), QStringLiteral("医院"), QStringLiteral("mnuHospital"), QStringLiteral("名称"),
         QStringLiteral("frm医院"), 4515, 4560, 4305,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("级别")}},
        {QStringLiteral("usrBank"), QStringLiteral("银行网点"), QStringLiteral("mnuBank"), QStringLiteral("名称"),
         QStringLiteral("frm银行网点"), 5325, 4560, 5100,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("营业时间")}},
        {QStringLiteral("usrPost"), QStringLiteral("邮政网点"), QStringLiteral("mnuPost"), QStringLiteral("名称"),
         QStringLiteral("frm邮政网点"), 6120, 4560, 5910,
         {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("营业时间")}},
        {QStringLiteral("usrHouse"), QStringLiteral("住宅区"), QStringLiteral("mnuHouse"), QStringLiteral("小区名称"),
         QStringLiteral("frm住宅区"), 6915, 4560, 6720,
         {QStringLiteral("编号"), QStringLiteral("小区名称"), QStringLiteral("概况"), QStringLiteral("入住人数"), QStringLiteral("物业公司名称"), QStringLiteral("住宅面积")}},
        {QStringLiteral("usrMine"), QStringLiteral("矿产资源"), QStringLiteral("mnuMine"), QStringLiteral("矿区名称"),
         QStringLiteral("frm矿产资源"), 7725, 4560, 7560,
         {QStringLiteral("编号"), QStringLiteral("矿区名称"), QStringLiteral("储量"), QStringLiteral("概况"), QStringLiteral("矿物类别"), QStringLiteral("年产量")}},
        {QStringLiteral("usrMarket"), QStringLiteral("大型商场"), QStringLiteral("mnuMarket"), QStringLiteral("名称"),
         QStringLiteral("frm大型商场"), 8520, 4440, 8520,
         {QStringLiteral("编号"), QStringLiteral("电话"), QStringLiteral("名称"), QStringLiteral("营业面积"), QStringLiteral("营业时间")}},
    }};
    return table;
}

const Category *categoryByKey(const QString &key)
{
    // The loop variable must stay a reference: the address returned has to be that of the table's
    // row, not of a local copy.
    for (const Category &c : categories()) {
        if (c.key == key)
            return &c;
    }
    // An unknown key, including one that differs only in case such as usrhotel, ends here, so
    // callers must check before using the result.
    return nullptr;
}

const Category *categoryByCaption(const QString &caption)
{
    for (const Category &c : categories()) {
        if (c.caption == caption)
            return &c;
    }
    return nullptr;
}

QString bracketed(const QString &name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QStringList requiredTables()
{
    QStringList tables{QString::fromLatin1(kMapTable)};
    // With tblMap at index 0, each category's table sits one place after its catalogue index: 学校
    // is category 3 and entry 4.
    for (const Category &c : categories())
        tables << c.caption;
    return tables;
}

} // namespace data
