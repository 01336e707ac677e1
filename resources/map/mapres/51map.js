// The 51 map page: a Leaflet map with no online service. The client drives it
// through the functions below (x = longitude, y = latitude, map coordinates in
// degrees) and the page reports drawings by navigating to "maptoclient:..."
// (finished shapes) or "totrovamund:..." (the selection rectangle).
//
// The current view is mirrored into document.title as
// "view:<zoom>,<centre x>,<centre y>" so the client can read it at any time.

var ICON_DIR = 'mapres/images/car2/';

// Until a view is restored or the operator moves the map, the page starts
// over the whole country and then fits itself to the vehicles as they arrive.
var map = L.map('map', {
  zoomControl: true, attributionControl: false, doubleClickZoom: false,
  minZoom: 3, maxZoom: 18
}).setView([33.0, 110.0], 5);

var backLayer = L.layerGroup().addTo(map);     // graticule, city names, tiles
var overlays = L.layerGroup().addTo(map);      // everything clearOverlays removes
var vehicleMarkers = {};                       // terminal id -> marker (replace mode)
var areaLayers = {};                           // area id -> layer
var tileLayer = null;

// Text as HTML (element content or a quoted attribute); no DOM work, as it
// runs twice for every vehicle update.
var ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function escapeText(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, function (c) { return ESCAPES[c]; });
}

function num(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function report(text) {
  window.location.href = text;
}

function reportView() {
  var c = map.getCenter();
  document.title = 'view:' + map.getZoom() + ',' + c.lng.toFixed(6) + ',' + c.lat.toFixed(6);
}
map.on('moveend zoomend', reportView);

var autoFit = true;
var fitTimer = null;
function stopAutoFit() {
  autoFit = false;
  if (fitTimer) { clearTimeout(fitTimer); fitTimer = null; }
}
map.on('dragstart', stopAutoFit);
map.getContainer().addEventListener('wheel', stopAutoFit, { passive: true });
map.getContainer().addEventListener('dblclick', stopAutoFit);
function fitVehicles() {
  fitTimer = null;
  if (!autoFit)
    return;
  var b = null;
  for (var k in vehicleMarkers) {
    var m = vehicleMarkers[k];
    if (!overlays.hasLayer(m))
      continue;
    var p = m.getLatLng();
    if (b) b.extend(p); else b = L.latLngBounds(p, p);
  }
  if (b)
    map.fitBounds(b.pad(0.1), { maxZoom: 12, animate: false });
}
function scheduleFit() {
  if (autoFit && !fitTimer)
    fitTimer = setTimeout(fitVehicles, 300);
}

// ---- background ----

function drawGraticule() {
  var style = { color: '#c4cad0', weight: 1, interactive: false };
  for (var lat = -80; lat <= 80; lat += 1)
    L.polyline([[lat, -180], [lat, 180]], lat % 5 === 0 ? { color: '#a8b0b8', weight: 1, interactive: false } : style).addTo(backLayer);
  for (var lng = -180; lng <= 180; lng += 1)
    L.polyline([[-85, lng], [85, lng]], lng % 5 === 0 ? { color: '#a8b0b8', weight: 1, interactive: false } : style).addTo(backLayer);
}
drawGraticule();

// Place names: [[name, x, y, rank], ...]. Rank 1 is named at every zoom,
// the others from MinorNameZoom on, so the country view stays readable.
var MinorNameZoom = 7;
var minorNames = L.layerGroup();
function showMinorNames() {
  var want = map.getZoom() >= MinorNameZoom;
  if (want && !backLayer.hasLayer(minorNames))
    backLayer.addLayer(minorNames);
  else if (!want && backLayer.hasLayer(minorNames))
    backLayer.removeLayer(minorNames);
}
map.on('zoomend', showMinorNames);
function setCities(list) {
  if (!Array.isArray(list))
    return;
  for (var i = 0; i < list.length; i++) {
    var c = list[i];
    if (!Array.isArray(c) || c.length < 3)
      continue;
    var icon = L.divIcon({ className: 'city-name', html: escapeText(c[0]), iconSize: null });
    var m = L.marker([num(c[2]), num(c[1])], { icon: icon, interactive: false, keyboard: false });
    m.addTo(c[3] === 1 ? backLayer : minorNames);
  }
  showMinorNames();
}

// An optional tile service of the user's own ("{z}/{x}/{y}" address).
function setTileUrl(url) {
  if (tileLayer) {
    backLayer.removeLayer(tileLayer);
    tileLayer = null;
  }
  if (typeof url === 'string' && /^https?:\/\//i.test(url))
    tileLayer = L.tileLayer(url, { maxZoom: 18 }).addTo(backLayer);
}

// ---- view ----

function zoomIn() { stopAutoFit(); map.zoomIn(); }
function zoomOut() { stopAutoFit(); map.zoomOut(); }
function getZoom() { return map.getZoom(); }
function setZoom(level) { level = num(level); if (level > 0) { stopAutoFit(); map.setZoom(Math.trunc(level)); } }
function setCenter(x, y) { stopAutoFit(); map.panTo([num(y), num(x)]); }
// Pans just enough to bring a vehicle's marker into sight.
function keepInView(id) {
  var m = vehicleMarkers[String(id)];
  if (!m || !overlays.hasLayer(m))
    return false;
  stopAutoFit();
  var p = m.getLatLng();
  if (!map.getBounds().pad(-0.1).contains(p))
    map.panTo(p);
  return true;
}
function CenterX() { return map.getCenter().lng; }
function CenterY() { return map.getCenter().lat; }
function setCenterZoom(zoom, cx, cy) {
  cx = num(cx); cy = num(cy);
  var z = Math.round(num(zoom));
  if (cx > 0 && cy > 0) {
    stopAutoFit();
    map.setView([cy, cx], z > 0 ? z : map.getZoom());
  } else if (z > 0) {
    stopAutoFit();
    map.setZoom(z);
  }
}

// ---- markers ----

var iconCache = {};
function makeIcon(file) {
  var key = String(file);
  var icon = iconCache[key];
  if (!icon)
    icon = iconCache[key] = L.icon({ iconUrl: ICON_DIR + key, iconSize: [24, 24], iconAnchor: [12, 12], popupAnchor: [0, -12] });
  return icon;
}

function addpoi(x, y, title) {
  var m = L.marker([num(y), num(x)], { icon: makeIcon('poi.ico') });
  if (title)
    m.bindTooltip(escapeText(title), { permanent: true, direction: 'right', offset: [10, 0] });
  m.addTo(overlays);
  return m;
}

var mapStats = { updates: 0, batches: 0, batchMs: 0 };   // for diagnosis and measurements

// A vehicle or point marker. label is the pop-up's HTML (built by the client
// from escaped texts), plate the caption (plain text). With replace the page
// keeps one marker per id and moves it; otherwise every call adds one.
// Icon and caption are one element (no layout work per marker), and only
// what changed is touched, so moving a marker stays cheap.
// A vehicle marker does not listen to the map itself: the map keeps each
// listener in a list it searches on every addition, so thousands of markers
// each listening would make adding them ever slower. The map moves all
// vehicle markers at once instead (they hide while a zoom is animated).
var VehicleMarker = L.Marker.extend({
  getEvents: function () { return {}; },
  onAdd: function (map) {
    this._zoomAnimated = false;
    L.Marker.prototype.onAdd.call(this, map);
  }
});
map.on('zoom viewreset', function () {
  overlays.eachLayer(function (l) {
    if (l instanceof VehicleMarker)
      l.update();
  });
});

// One pop-up serves every vehicle: it is made when a marker is clicked, so
// thousands of markers carry only their label text.
var vehiclePopup = L.popup({ offset: [0, -12] });
function openVehiclePopup(e) {
  var m = e.target;
  if (!m.labelText)
    return;
  vehiclePopup.marker = m;
  vehiclePopup.setLatLng(m.getLatLng()).setContent(m.labelText).openOn(map);
}

function vehicleIcon(file, plate) {
  var html = '<img src="' + escapeText(ICON_DIR + file) + '" width="24" height="24">';
  if (plate)
    html += '<span class="veh-plate">' + escapeText(plate) + '</span>';
  return L.divIcon({ className: 'veh', html: html, iconSize: [24, 24], iconAnchor: [12, 12], popupAnchor: [0, -12] });
}

function addpoiLableisdel(id, x, y, label, icon, plate, replace) {
  var pos = [num(y), num(x)];
  var key = String(id);
  var m = replace ? vehicleMarkers[key] : null;
  icon = String(icon);
  plate = plate ? String(plate) : '';
  if (m && overlays.hasLayer(m)) {
    m.setLatLng(pos);
    if (vehiclePopup.marker === m && map.hasLayer(vehiclePopup))
      vehiclePopup.setLatLng(pos);
    if (m.iconFile !== icon || m.plateText !== plate)
      m.setIcon(vehicleIcon(icon, plate));
  } else {
    m = new VehicleMarker(pos, { icon: vehicleIcon(icon, plate) }).addTo(overlays);
    m.labelText = '';
    m.on('click', openVehiclePopup);
    if (replace)
      vehicleMarkers[key] = m;
    scheduleFit();
  }
  m.iconFile = icon;
  m.plateText = plate;
  label = label ? String(label) : '';
  if (m.labelText !== label) {
    m.labelText = label;
    if (vehiclePopup.marker === m && map.hasLayer(vehiclePopup)) {
      if (label)
        vehiclePopup.setLatLng(pos).setContent(label);
      else
        map.closePopup(vehiclePopup);
    }
  }
  m.vehicleId = key;
  mapStats.updates++;
  return true;
}

// Several marker updates at once: a list of addpoiLableisdel argument lists,
// applied in order; one bad entry does not stop the rest.
function addpoiBatch(list) {
  if (!Array.isArray(list))
    return 0;
  var t0 = performance.now();
  var n = 0;
  for (var i = 0; i < list.length; i++) {
    var a = list[i];
    if (!Array.isArray(a) || a.length < 7)
      continue;
    try {
      addpoiLableisdel(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
      n++;
    } catch (e) {
      console.error(String(e));
    }
  }
  mapStats.batches++;
  mapStats.batchMs += performance.now() - t0;
  return n;
}

// Test and diagnosis helpers: what the page holds.
function markerInfo(id) {
  var m = vehicleMarkers[String(id)];
  if (!m || !overlays.hasLayer(m))
    return null;
  var p = m.getLatLng();
  return { x: p.lng, y: p.lat, icon: ICON_DIR + m.iconFile, plate: escapeText(m.plateText),
           label: m.labelText || '' };
}
function overlayCount() { return overlays.getLayers().length; }

// ---- lines ----

function arrowHead(from, to) {
  var a = map.latLngToLayerPoint(from), b = map.latLngToLayerPoint(to);
  var ang = Math.atan2(b.y - a.y, b.x - a.x);
  var len = 10;
  var p1 = L.point(b.x - len * Math.cos(ang - 0.4), b.y - len * Math.sin(ang - 0.4));
  var p2 = L.point(b.x - len * Math.cos(ang + 0.4), b.y - len * Math.sin(ang + 0.4));
  return L.polyline([map.layerPointToLatLng(p1), to, map.layerPointToLatLng(p2)], { color: '#d00', weight: 2 });
}

function addLine(x1, y1, x2, y2) {
  stopAutoFit();
  var a = L.latLng(num(y1), num(x1)), b = L.latLng(num(y2), num(x2));
  L.polyline([a, b], { color: '#d00', weight: 3 }).addTo(overlays);
  arrowHead(a, b).addTo(overlays);
  map.panTo(b);
}

// xs, ys: comma lists, each value followed by a comma; the line ends at the
// first empty value.
function addPLine(xs, ys) {
  stopAutoFit();
  var lx = String(xs).split(','), ly = String(ys).split(',');
  var pts = [];
  for (var i = 0; i < lx.length && i < ly.length; i++) {
    if (lx[i].trim() === '' || ly[i].trim() === '')
      break;
    pts.push([num(ly[i]), num(lx[i])]);
  }
  if (pts.length === 0)
    return;
  L.polyline(pts, { color: '#1a5fd0', weight: 3 }).addTo(overlays);
  map.panTo(pts[0]);
}

function clearOverlays() {
  stopTools();
  map.closePopup(vehiclePopup);
  vehiclePopup.marker = null;
  overlays.clearLayers();
  vehicleMarkers = {};
  areaLayers = {};
}

// ---- stored geofences ----

// points: "x,y;x,y;..." (a circle: "radius;x,y;"); type 0 rectangle,
// 1 circle, 2 polygon, 3 route line.
function addOverlay(id, points, type) {
  var key = String(id);
  var have = areaLayers[key];
  if (have && overlays.hasLayer(have)) {
    // Already drawn: centred, the zoom kept.
    stopAutoFit();
    map.panTo(have.getBounds().getCenter());
    return;
  }
  var items = String(points).split(';');
  var pts = [], radius = 0;
  for (var i = 0; i < items.length; i++) {
    var it = items[i].trim();
    if (it === '')
      continue;
    var xy = it.split(',');
    if (xy.length < 2) {
      radius = num(it);
      continue;
    }
    pts.push(L.latLng(num(xy[1]), num(xy[0])));
  }
  if (pts.length === 0)
    return;
  var style = { color: '#e07000', weight: 2, fillOpacity: 0.15 };
  var layer = null;
  type = Number(type);
  if (type === 0 && pts.length >= 2)
    layer = L.rectangle(L.latLngBounds(pts[0], pts[1]), style);
  else if (type === 1)
    layer = L.circle(pts[0], L.extend({ radius: radius }, style));
  else if (type === 3)
    layer = L.polyline(pts, style);
  else
    layer = L.polygon(pts, style);
  layer.areaId = key;
  layer.addTo(overlays);
  areaLayers[key] = layer;
}

// ---- tools ----

var tool = null;   // { name, cleanup() }

function stopTools() {
  if (tool) {
    var t = tool;
    tool = null;
    t.cleanup();
  }
  map.dragging.enable();
  map.getContainer().style.cursor = '';
}

function fmt(v) { return Number(v).toFixed(6).replace(/\.?0+$/, ''); }
function pointText(p) { return fmt(p.lng) + ',' + fmt(p.lat); }

// The ruler: click points, double-click to end.
function ceju() {
  stopTools();
  var pts = [], line = L.polyline([], { color: '#c33', weight: 2 }).addTo(overlays);
  var labels = [];
  function onClick(e) {
    pts.push(e.latlng);
    line.setLatLngs(pts);
    var total = 0;
    for (var i = 1; i < pts.length; i++)
      total += pts[i - 1].distanceTo(pts[i]);
    var text = total >= 1000 ? (total / 1000).toFixed(2) + ' 公里' : Math.round(total) + ' 米';
    labels.push(L.marker(e.latlng, { icon: L.divIcon({ className: 'ruler-label', html: text, iconSize: null }),
                                     interactive: false }).addTo(overlays));
  }
  function onDbl() { stopTools(); }
  map.on('click', onClick);
  map.on('dblclick', onDbl);
  map.getContainer().style.cursor = 'crosshair';
  tool = { name: 'ruler', cleanup: function () { map.off('click', onClick); map.off('dblclick', onDbl); } };
}

// The selection rectangle: one drag, reported in 1e-5 degree with the
// top-left corner first.
function drawrect() {
  stopTools();
  var start = null, rect = null;
  function down(e) {
    start = e.latlng;
    rect = L.rectangle(L.latLngBounds(start, start), { color: '#06c', weight: 1, fillOpacity: 0.1 }).addTo(overlays);
  }
  function move(e) {
    if (start && rect)
      rect.setBounds(L.latLngBounds(start, e.latlng));
  }
  function up(e) {
    if (!start)
      return;
    var b = L.latLngBounds(start, e.latlng);
    if (rect)
      overlays.removeLayer(rect);
    start = null;
    rect = null;
    stopTools();
    report('totrovamund:x1=' + Math.round(b.getWest() * 100000) + ',y1=' + Math.round(b.getNorth() * 100000) +
           ',x2=' + Math.round(b.getEast() * 100000) + ',y2=' + Math.round(b.getSouth() * 100000));
  }
  map.dragging.disable();
  map.getContainer().style.cursor = 'crosshair';
  map.on('mousedown', down);
  map.on('mousemove', move);
  map.on('mouseup', up);
  tool = { name: 'drawrect', cleanup: function () {
    map.off('mousedown', down); map.off('mousemove', move); map.off('mouseup', up);
    if (rect) overlays.removeLayer(rect);
  } };
}

// Editable shapes: click to place points (rectangle 2, circle centre then a
// point on its edge, polygon and line any number, double-click ends); the
// points can then be dragged; the box lists them and "提交围栏信息" reports
// "maptoclient:<shape>;<items>".
function startShape(kind) {
  stopTools();
  var pts = [], handles = [], shape = null, box = null, done = false;
  var style = { color: '#e07000', weight: 2, fillOpacity: 0.15 };

  function redraw() {
    if (shape) { overlays.removeLayer(shape); shape = null; }
    if (kind === 0 && pts.length >= 2) shape = L.rectangle(L.latLngBounds(pts[0], pts[1]), style);
    else if (kind === 1 && pts.length >= 2) shape = L.circle(pts[0], L.extend({ radius: pts[0].distanceTo(pts[1]) }, style));
    else if (kind === 2 && pts.length >= 2) shape = L.polygon(pts, style);
    else if (kind === 3 && pts.length >= 2) shape = L.polyline(pts, style);
    if (shape) shape.addTo(overlays);
    if (box) box.querySelector('pre').textContent = itemsText().split(';').join(';\n');
  }
  function itemsText() {
    if (kind === 0) {
      var b = L.latLngBounds(pts[0], pts[1]);
      return pointText(b.getNorthWest()) + ';' + pointText(b.getSouthEast());
    }
    if (kind === 1)
      return Math.round(pts[0].distanceTo(pts[1])) + ';' + pointText(pts[0]);
    return pts.map(pointText).join(';');
  }
  function addHandle(p) {
    var i = handles.length;
    var h = L.marker(p, { draggable: true, icon: L.divIcon({ className: '', iconSize: [10, 10],
      html: '<div style="width:8px;height:8px;background:#fff;border:1px solid #e07000"></div>' }) }).addTo(overlays);
    h.on('drag', function (e) { pts[i] = e.target.getLatLng(); redraw(); });
    handles.push(h);
  }
  function finish() {
    if (done)
      return;
    var need = (kind === 0 || kind === 1) ? 2 : (kind === 2 ? 3 : 2);
    if (pts.length < need)
      return;
    done = true;
    map.off('click', onClick);
    map.off('dblclick', onDbl);
    map.getContainer().style.cursor = '';
    box = L.DomUtil.create('div', 'fence-box', map.getContainer());
    L.DomEvent.disableClickPropagation(box);
    var pre = document.createElement('pre');
    box.appendChild(pre);
    var submit = document.createElement('button');
    submit.id = 'fence-submit';
    submit.textContent = '提交围栏信息';
    submit.onclick = function () {
      var text = 'maptoclient:' + kind + ';' + itemsText();
      stopTools();
      report(text);
    };
    box.appendChild(submit);
    var cancel = document.createElement('button');
    cancel.textContent = '取消';
    cancel.onclick = function () { stopTools(); };
    box.appendChild(cancel);
    redraw();
  }
  function onClick(e) {
    pts.push(e.latlng);
    addHandle(e.latlng);
    redraw();
    if ((kind === 0 || kind === 1) && pts.length === 2)
      finish();
  }
  function onDbl() { finish(); }
  map.on('click', onClick);
  map.on('dblclick', onDbl);
  map.getContainer().style.cursor = 'crosshair';
  tool = { name: 'shape' + kind, cleanup: function () {
    map.off('click', onClick); map.off('dblclick', onDbl);
    if (shape) overlays.removeLayer(shape);
    handles.forEach(function (h) { overlays.removeLayer(h); });
    if (box && box.parentNode) box.parentNode.removeChild(box);
  } };
}

function createRect() { startShape(0); }
function createCircle() { startShape(1); }
function createPolygon() { startShape(2); }
function createLine() { startShape(3); }

reportView();
