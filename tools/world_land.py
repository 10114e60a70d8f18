#!/usr/bin/env python3
"""Converts Natural Earth land polygons, as TopoJSON (the `land` object of world-atlas's
land-50m.json), into the map's compact world resource; the format is described in
app/interface-views/world/README.md.

    python3 tools/world_land.py land-50m.json app/interface-views/world/world-land.bin
"""

import json
import sys

# Coordinates are kept in thousandths of a degree, about 110 m: finer than the 1:50m data.
UNITS_PER_DEGREE = 1000
MAGIC = b"OWLD"
VERSION = 1


def decode_arcs(topology):
    scale_x, scale_y = topology["transform"]["scale"]
    translate_x, translate_y = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * scale_x + translate_x, y * scale_y + translate_y))
        arcs.append(points)
    return arcs


def ring_points(arcs, indices):
    points = []
    for index in indices:
        arc = arcs[index] if index >= 0 else list(reversed(arcs[~index]))
        # Each arc starts where the previous one ended.
        points.extend(arc if not points else arc[1:])
    return points


def quantized(points):
    """The ring in whole units, its longitudes running on past ±180 so that no step crosses the
    world the long way round. A ring that goes once round a pole (Antarctica's) is closed along
    that pole, so that it encloses its land on the plane as it does on the sphere."""
    turn = 360 * UNITS_PER_DEGREE
    ring = []
    for longitude, latitude in points:
        x = round(longitude * UNITS_PER_DEGREE)
        y = round(latitude * UNITS_PER_DEGREE)
        if ring:
            x = ring[-1][0] + (x - ring[-1][0] + turn // 2) % turn - turn // 2
        if not ring or ring[-1] != (x, y):
            ring.append((x, y))
    while len(ring) > 1 and ring[-1] == ring[0]:
        ring.pop()
    if len(ring) < 3:
        return []
    last_x, last_y = ring[-1]
    first_x, first_y = ring[0]
    closing_x = last_x + (first_x - last_x + turn // 2) % turn - turn // 2
    if closing_x != first_x:
        pole = (90 if first_y > 0 else -90) * UNITS_PER_DEGREE
        for point in [(closing_x, first_y), (closing_x, pole), (first_x, pole)]:
            if ring[-1] != point:
                ring.append(point)
    # The westmost point within [-180, 180).
    shift = (min(x for x, _ in ring) + turn // 2) // turn * turn
    return [(x - shift, y) for x, y in ring]


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def zigzag(value):
    return value * 2 if value >= 0 else -value * 2 - 1


def land_rings(topology):
    arcs = decode_arcs(topology)
    rings = []
    for geometry in topology["objects"]["land"]["geometries"]:
        polygons = geometry["arcs"] if geometry["type"] == "MultiPolygon" else [geometry["arcs"]]
        for polygon in polygons:
            for indices in polygon:
                ring = quantized(ring_points(arcs, indices))
                if ring:
                    rings.append(ring)
    return rings


def encode(rings):
    out = bytearray(MAGIC)
    out.append(VERSION)
    out += varint(len(rings))
    for ring in rings:
        out += varint(len(ring))
        previous = (0, 0)
        for point in ring:
            out += varint(zigzag(point[0] - previous[0]))
            out += varint(zigzag(point[1] - previous[1]))
            previous = point
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: world_land.py LAND_TOPOJSON OUTPUT")
    with open(sys.argv[1], encoding="utf-8") as source:
        rings = land_rings(json.load(source))
    data = encode(rings)
    with open(sys.argv[2], "wb") as output:
        output.write(data)
    points = sum(len(ring) for ring in rings)
    print(f"{len(rings)} rings, {points} points, {len(data)} bytes")


if __name__ == "__main__":
    main()
