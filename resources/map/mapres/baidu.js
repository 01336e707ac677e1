// The Baidu page. Positions are WGS-84 degrees (this offline page shows them
// as they are). Finished shapes and picked points are reported as
// "maptoclient:<shape>;<items>": 0 rectangle, 1 circle, 2 polygon, 3 route
// line, 4 point. Map labels are markers keyed by their name.

WM.iconDir = 'mapres/images/car2/';

// The vehicle's marker, always one per vehicle; with center the map centres
// on it.
function addpoiLable(id, lon, lat, label, icon, plate, center) {
  putVehicle(id, lon, lat, label, icon, plate, true);
  if (center) {
    focusVehicle(id);
    setCenter(lon, lat);
  }
  return true;
}

function addpoiBatch(list) { return applyBatch(list, addpoiLable, 7); }

var labelMarkers = {};   // name -> marker
function deletelable(name) {
  var key = String(name);
  var m = labelMarkers[key];
  if (m) {
    overlays.removeLayer(m);
    delete labelMarkers[key];
  }
}
// A map label: the labels keyed oldName (when given) and name go, a marker
// captioned and keyed name comes.
function addpoi(name, x, y, oldName) {
  if (oldName)
    deletelable(oldName);
  deletelable(name);
  labelMarkers[String(name)] = addPoiMarker(x, y, name);
}

function addPointEvent() { pickPoint(); }

function createRect() { startShape(0); }
function createCircle() { startShape(1); }
function createPolygon() { startShape(2); }
function createLine() { startShape(3); }

reportView();
