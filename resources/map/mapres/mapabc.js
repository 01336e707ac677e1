// The MapABC page. Coordinates are map coordinates in degrees. Every drawing
// is reported with the callback prefix, as soon as it is finished: a
// rectangle as its corners (top-left, bottom-right), each x,y followed by
// ","; a circle as x,y,radius; a polygon or line as its points, each x,y
// followed by ";". Zoom levels count as on the 51 map (12 the whole country).

WM.iconDir = 'mapres/images/car/';
WM.multiplyIcons = true;   // bitmaps on a white ground
WM.toPageZoom = function (z) { return 16 - z; };
WM.toEngineZoom = function (z) { return 16 - z; };
map.setMaxZoom(15);
WM.submitBox = false;

var PREFIX = 'totrovamund:';
function cornersText(b) {
  return pointText(b.getNorthWest()) + ',' + pointText(b.getSouthEast()) + ',';
}
WM.reportRect = function (b) { report(PREFIX + cornersText(b)); };
WM.reportShape = function (kind, pts) {
  if (kind === 0)
    report(PREFIX + cornersText(L.latLngBounds(pts[0], pts[1])));
  else if (kind === 1)
    report(PREFIX + pointText(pts[0]) + ',' + Math.round(pts[0].distanceTo(pts[1])));
  else
    report(PREFIX + pts.map(function (p) { return pointText(p) + ';'; }).join(''));
};
WM.reportPoint = function (p) { report(PREFIX + 'x1=' + fmt(p.lng) + ',y1=' + fmt(p.lat)); };

// The vehicle's marker, one per vehicle.
function addpoiLable(id, x, y, label, icon, plate) {
  return putVehicle(id, x, y, label, icon, plate, true);
}

function addpoiBatch(list) { return applyBatch(list, addpoiLable, 6); }

function drawLineTool() { startShape(3); }
function drawRectangleTool() { startShape(0); }
function drawCircleTool() { startShape(1); }
function drawPolygonTool() { startShape(2); }
function Ruler() { ceju(); }

reportView();
