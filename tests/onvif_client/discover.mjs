// Run inside a test network's deck namespace by onvif_client.test.mjs: the
// onvif client's own discovery, its answers' service addresses as JSON.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const onvif = require('onvif');

onvif.Discovery.probe({ timeout: 3000, resolve: false }, (error, answers) => {
  if (error) {
    console.error(error);
    process.exit(1);
  }
  const xaddrs = [];
  for (const answer of answers) {
    const match = answer?.probeMatches?.probeMatch;
    for (const one of Array.isArray(match) ? match : [match]) if (one?.XAddrs) xaddrs.push(...one.XAddrs.split(' '));
  }
  console.log(JSON.stringify(xaddrs));
});
