// The 51 map page. Coordinates are map coordinates in degrees (x longitude,
// y latitude). Finished shapes are reported as "maptoclient:<shape>;<items>",
// the selection rectangle as "totrovamund:x1=..,y1=..,x2=..,y2=.." in 1e-5
// degree (the shared defaults of webmap.js).
//
// Zoom levels of this engine count the other way: 12 shows the whole
// country, 10 (the default) a province, smaller numbers come closer.

WM.iconDir = 'mapres/images/car2/';
WM.toPageZoom = function (z) { return 16 - z; };
WM.toEngineZoom = function (z) { return 16 - z; };
map.setMaxZoom(15);

function addpoi(x, y, title) { return addPoiMarker(x, y, title); }

function addpoiLableisdel(id, x, y, label, icon, plate, replace) {
  return putVehicle(id, x, y, label, icon, plate, !!replace);
}

function addpoiBatch(list) { return applyBatch(list, addpoiLableisdel, 7); }

function createRect() { startShape(0); }
function createCircle() { startShape(1); }
function createPolygon() { startShape(2); }
function createLine() { startShape(3); }

reportView();
