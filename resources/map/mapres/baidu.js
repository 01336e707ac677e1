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

// Map labels keyed by their name, the point picker and the shape tools.
defineLabelsAndShapeTools();

reportView();
