// The AMap page. Positions are WGS-84 degrees; shapes and picked points are
// reported as on the Baidu page ("maptoclient:<shape>;<items>"). The marker
// label is plain text.

WM.iconDir = 'mapres/images/car/';

// The vehicle's marker: with replace the vehicle's earlier marker moves,
// with center the map centres on it.
function addpoiLableisdel(id, lon, lat, label, icon, plate, center, replace) {
  // One line per part, each escaped on its own; the client never puts a ";"
  // inside a part.
  var text = label ? String(label).split(';').map(escapeText).join('<br>') : '';
  putVehicle(id, lon, lat, text, icon, plate, !!replace);
  if (center) {
    focusVehicle(id);
    setCenter(lon, lat);
  }
  return true;
}

function addpoiBatch(list) { return applyBatch(list, addpoiLableisdel, 8); }

// Map labels keyed by their name, the point picker and the shape tools.
defineLabelsAndShapeTools();

reportView();
