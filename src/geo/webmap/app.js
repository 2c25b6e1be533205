// The published map: the picture (one image, or tiles for a large one) in
// picture pixels, every item with its category's icon, clustered when
// zoomed out, a popup with the record's fields, a legend with counts that
// switches a category on and off, and a search by name. Written by
// cityinfo; the data is in data.js (the same as data.geojson).
(function () {
  'use strict';
  var errors = [];
  var status = document.getElementById('status');
  function report(extra) {
    status.setAttribute('data-errors', String(errors.length));
    status.setAttribute('data-error-text', errors.join(' | '));
    if (extra)
      for (var k in extra) status.setAttribute(k, String(extra[k]));
  }
  window.addEventListener('error', function (e) { errors.push(String(e.message)); report(); });
  report();

  var data = window.cityinfoData;
  var pic = data.picture;
  var native = pic.nativeZoom;
  var map = L.map('map', { crs: L.CRS.Simple, minZoom: -4, maxZoom: native + 3, zoomSnap: 0.25,
                           attributionControl: false });
  var bounds = L.latLngBounds(map.unproject([0, pic.height], native), map.unproject([pic.width, 0], native));
  if (pic.tiled) {
    L.tileLayer('tiles/{z}/{x}/{y}.jpg', { tileSize: 256, bounds: bounds, minZoom: -4, minNativeZoom: 0,
                                           maxNativeZoom: native, maxZoom: native + 3, noWrap: true }).addTo(map);
  } else {
    L.imageOverlay(pic.file, bounds).addTo(map);
  }
  map.fitBounds(bounds);
  map.setMaxBounds(bounds.pad(0.5));

  function element(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text; // the clerk's text is never markup
    if (cls) e.className = cls;
    return e;
  }

  function popupOf(f) {
    var p = f.properties;
    var box = element('div', undefined, 'popup');
    box.appendChild(element('h3', p.name));
    box.appendChild(element('div', p.category, 'category'));
    var table = element('table');
    var rows = p.fields || [];
    for (var i = 0; i < rows.length; ++i) {
      var tr = element('tr');
      tr.appendChild(element('th', rows[i][0]));
      tr.appendChild(element('td', rows[i][1]));
      table.appendChild(tr);
    }
    if (f.geometry) {
      var c = f.geometry.coordinates;
      var tr2 = element('tr');
      tr2.appendChild(element('th', '经度/纬度'));
      tr2.appendChild(element('td', c[0].toFixed(6) + ', ' + c[1].toFixed(6)));
      table.appendChild(tr2);
    }
    box.appendChild(table);
    return box;
  }

  var icons = {};
  var byCategory = {};
  var byCtlName = {};
  var all = [];
  data.categories.forEach(function (c) {
    icons[c.key] = L.icon({ iconUrl: 'icons/' + c.key + '.png', iconSize: [24, 24], iconAnchor: [12, 12],
                            popupAnchor: [0, -12] });
    byCategory[c.key] = [];
  });
  data.features.forEach(function (f) {
    var p = f.properties;
    var m = L.marker(map.unproject([p.px, p.py], native), { icon: icons[p.categoryKey], title: p.name });
    m.bindPopup(function () { return popupOf(f); });
    m.feature = f;
    byCategory[p.categoryKey].push(m);
    byCtlName[p.ctlName] = m;
    all.push(m);
  });

  var cluster = L.markerClusterGroup({ chunkedLoading: true, chunkInterval: 150, chunkDelay: 10,
                                       maxClusterRadius: 60,
                                       // The last chunk is in the clusters only
                                       // after this call returns.
                                       chunkProgress: function (done, total) {
                                         if (done === total) setTimeout(ready, 0);
                                       } });
  map.addLayer(cluster);

  // The legend: each category with its icon and count; its box shows or
  // hides the category's items.
  var legend = L.control({ position: 'topright' });
  legend.onAdd = function () {
    var box = element('div', undefined, 'legend');
    box.appendChild(element('h4', '图例'));
    data.categories.forEach(function (c) {
      var row = element('label');
      var check = element('input');
      check.type = 'checkbox';
      check.checked = true;
      check.setAttribute('data-category', c.key);
      check.addEventListener('change', function () {
        if (check.checked) cluster.addLayers(byCategory[c.key]);
        else cluster.removeLayers(byCategory[c.key]);
        report({ 'data-markers': cluster.getLayers().length });
      });
      var img = element('img');
      img.src = 'icons/' + c.key + '.png';
      row.appendChild(check);
      row.appendChild(img);
      row.appendChild(element('span', c.caption + ' ' + byCategory[c.key].length + ' 处'));
      box.appendChild(row);
    });
    L.DomEvent.disableClickPropagation(box);
    return box;
  };
  legend.addTo(map);

  // The search: names holding the typed text, letter case aside; a
  // click brings the item into view and opens its popup.
  var search = L.control({ position: 'topleft' });
  search.onAdd = function () {
    var box = element('div', undefined, 'search');
    var input = element('input');
    input.type = 'search';
    input.id = 'search';
    input.placeholder = '按名称查找';
    var list = element('ul');
    input.addEventListener('input', function () {
      list.textContent = '';
      var text = input.value.trim().toLowerCase();
      if (!text) return;
      var shown = 0;
      for (var i = 0; i < all.length && shown < 20; ++i) {
        var name = all[i].feature.properties.name || '';
        if (name.toLowerCase().indexOf(text) < 0) continue;
        var li = element('li', name + '（' + all[i].feature.properties.category + '）');
        (function (m) { li.addEventListener('click', function () { show(m); }); })(all[i]);
        list.appendChild(li);
        ++shown;
      }
    });
    box.appendChild(input);
    box.appendChild(list);
    L.DomEvent.disableClickPropagation(box);
    return box;
  };
  search.addTo(map);

  function show(marker) {
    cluster.zoomToShowLayer(marker, function () { marker.openPopup(); });
  }

  function ready() {
    // The page's own clock, from the start of its loading: the first paint
    // and every item clustered.
    var paint = performance.getEntriesByName('first-contentful-paint')[0];
    report({ 'data-items': data.features.length, 'data-markers': cluster.getLayers().length,
             'data-ready-ms': Math.round(performance.now()),
             'data-first-paint-ms': paint ? Math.round(paint.startTime) : -1, 'data-ready': 'yes' });
    // #popup=CtlName opens that item's popup, as a link to it would.
    var m = /popup=([^&]+)/.exec(location.hash);
    if (m && byCtlName[decodeURIComponent(m[1])]) show(byCtlName[decodeURIComponent(m[1])]);
  }
  cluster.addLayers(all);
  if (all.length === 0) ready();
})();
