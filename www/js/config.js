// Settings of this installation's web map. Edit here; nothing else needs to change.
var HVD_MAP_CONFIG = {
  // Base map tiles, e.g. "https://tiles.example.org/{z}/{x}/{y}.png" with its
  // attribution text. null: no base map, the layers show on a plain background.
  tileUrl: null,
  tileAttribution: "",
  tileMaxZoom: 19,

  // Where the map opens: [latitude, longitude] and zoom level.
  center: [37.55, 127.0],
  zoom: 14,

  // Seconds between refreshes of the live saturation layers (Tfdt, LinkDS).
  refreshSeconds: 5,

  // The server to call: null for the one that served this page, else
  // {baseUrl: "http://host:port"} (see server-function-executor.js).
  connectionInfo: null
};
