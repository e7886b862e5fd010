// A service worker that answers every navigation in its scope with a page of
// its own, which reports where it was shown; everything else goes to the
// network as usual.
'use strict';

const workerPage = `<!DOCTYPE html><meta charset="UTF-8"><title>worker page</title><body>worker page<script>
fetch('/report', { method: 'POST', body: JSON.stringify({ event: 'worker-page',
  where: window.top === window ? 'top' : 'frame', bridge: typeof window.norvaleShell }) });
</script></body>`;

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  if (event.request.mode !== 'navigate') return;
  event.respondWith(new Response(workerPage, { headers: { 'Content-Type': 'text/html; charset=utf-8' } }));
});
