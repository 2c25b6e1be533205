#pragma once
// Draws the satellite picture of the city shown on the main window: hills
// and a large lake to the west and south-west, a river through the town, a
// ring road, avenues and a grid of blocks, parks, villages and fields round
// about. Every run with the same seed gives the same picture.

#include "Noise.h"
#include "Rgb.h"
#include "Rng.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <vector>

class SatelliteMap
{
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    explicit SatelliteMap(quint64 seed);
    QImage render();

private:
    struct FieldZone
    {
        QPointF origin;
        double angle, width, length;
        int id;
    };

    void layOut();
    double hillness(double x, double y) const;
    double urbanness(double x, double y) const;
    bool isWater(const QPointF &p) const;
    double waterAt(int x, int y) const;
    Rgb fieldColour(double x, double y) const;
    Rgb forestColour(double x, double y) const;

    void paintWaterMask();
    void paintGround();
    void paintCity();
    void paintVillages();
    void paintParks();
    void paintTrees();
    void paintWater();
    void paintRoads();
    void finish();

    Rng m_rng;
    Noise m_noise;
    QImage m_image;
    QImage m_trees; // canopy mask, white where trees stand
    QImage m_water; // water mask, white on water
    std::vector<float> m_height;
    std::vector<FieldZone> m_fieldZones;

    QPointF m_centre;
    QPolygonF m_ring, m_lake, m_pond, m_pondPark, m_hillPark, m_eastPark, m_river;
    QPolygonF m_avenueEW, m_avenueNS, m_avenueSE, m_expressway;
    std::vector<QPolygonF> m_lanes;
};
