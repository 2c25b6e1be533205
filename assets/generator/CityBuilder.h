#pragma once
// Lays out the inside of city blocks and villages: parcels, yards, trees and
// buildings. Grounds and trees are painted at once; buildings are collected
// and painted last, all shadows first, so that a tall building's shadow
// falls across the street and the neighbouring yards but never over a roof.

#include "Rng.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <vector>

class CityBuilder
{
public:
    enum class Character { Core, Inner, Outer };

    // ground: the picture; trees: the canopy mask (white where trees stand).
    CityBuilder(Rng &rng, QPainter &ground, QPainter &trees);

    // The shadow of a building one unit high, in picture coordinates: the
    // sun stands in the upper left, as in the hill shading.
    static QPointF shadowPerUnit() { return {0.55, 0.45}; }

    // rect is in block coordinates; place maps them onto the picture.
    // Buildings whose footprint leaves `zone` are dropped, so that two grids
    // meeting at an avenue do not overlap.
    void block(const QTransform &place, const QRectF &rect, Character character, const QPainterPath &zone);
    void village(const QPointF &centre, double angle, int houses);
    void paintBuildings(QPainter &p) const;

private:
    enum class Roof { Flat, Pitched, Shed, Tower };
    enum class Parcel { Rows, Towers, Old, Commercial, Industrial, School, Green, Construction, Plaza };
    struct Building
    {
        QTransform place;
        QRectF rect;
        double height;
        QColor roof;
        Roof kind;
    };

    void split(const QRectF &rect, double limit, int depth, std::vector<QRectF> &out);
    Parcel pickParcel(Character character, const QRectF &rect);
    void parcel(Parcel type, const QRectF &r);
    void rows(const QRectF &r);
    void towers(const QRectF &r);
    void oldQuarter(const QRectF &r);
    void commercial(const QRectF &r);
    void industrial(const QRectF &r);
    void school(const QRectF &r);
    void green(const QRectF &r, double density);
    void construction(const QRectF &r);
    void plaza(const QRectF &r);

    void fill(const QRectF &r, const QColor &c);
    void treeDot(const QPointF &p, double radius);
    void add(const QRectF &r, double height, const QColor &roof, Roof kind);
    QColor vary(const QColor &c, double amount);
    void paintShadow(QPainter &p, const Building &b) const;
    void paintRoof(QPainter &p, const Building &b) const;

    Rng &m_rng;
    QPainter &m_ground;
    QPainter &m_trees;
    QTransform m_place;
    const QPainterPath *m_zone = nullptr;
    std::vector<Building> m_buildings;
};
