// The authenticated lease route of the service program against nginx serving a static body of the
// same size, both loaded by wrk over loopback keep-alive connections in one run, at 1 and 16
// connections. The service is paired as an add-on would be (its pairing code, the add-on's origin);
// every wrk request carries that origin and the session's bearer token, so each one passes the guard,
// the token check against the store and the lease body. nginx (Debian's package) runs with one
// worker on a configuration of its own in a temporary folder, logging nothing. Prints one line per
// load and one JSON line with the ratios (service over nginx); skips with a line saying so when nginx
// or wrk is missing.
// Usage: node bench/api/lease.cjs <service program> [seconds per load, default 5] [runs, default 1]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { Service, freePort, withTimeout } = require('../../e2e/service.cjs');
const { Client, ORIGIN } = require('../../e2e/client.cjs');

const SKIPPED = 77;
const CONNECTIONS = [1, 16];
const NGINX = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((p) => fs.existsSync(p));

function onPath(name) {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

async function startNginx(folder, port, bodyFile) {
  const config = path.join(folder, 'nginx.conf');
  fs.writeFileSync(config, `
worker_processes 1;
daemon off;
pid ${path.join(folder, 'nginx.pid')};
error_log ${path.join(folder, 'error.log')} error;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 5s;
  keepalive_requests 1000000;
  client_body_temp_path ${path.join(folder, 'body')};
  proxy_temp_path ${path.join(folder, 'proxy')};
  fastcgi_temp_path ${path.join(folder, 'fastcgi')};
  uwsgi_temp_path ${path.join(folder, 'uwsgi')};
  scgi_temp_path ${path.join(folder, 'scgi')};
  server {
    listen 127.0.0.1:${port};
    location = /v1/extension/lease {
      default_type application/json;
      add_header cache-control no-store;
      alias ${bodyFile};
    }
  }
}
`);
  const child = spawn(NGINX, ['-p', folder, '-c', config], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // Listening once a request is answered.
  const client = new Client(port);
  try {
    await withTimeout((async () => {
      for (;;) {
        if (child.exitCode !== null) throw new Error(`nginx ended: ${errors}`);
        const answer = await client.request('GET', '/v1/extension/lease');
        if (answer.status === 200) return;
        await new Promise((r) => setTimeout(r, 50));
      }
    })(), `nginx to listen (${errors.trim()})`);
  } finally {
    client.close();
  }
  return {
    stop: async () => {
      if (child.exitCode === null) child.kill('SIGQUIT');
      await withTimeout(exited, 'nginx to stop').catch(() => child.kill('SIGKILL'));
    },
  };
}

function wrk(port, connections, seconds, headers) {
  const args = [`-t${Math.min(connections, 4)}`, `-c${connections}`, `-d${seconds}s`, '--latency'];
  for (const [name, value] of Object.entries(headers)) args.push('-H', `${name}: ${value}`);
  args.push(`http://127.0.0.1:${port}/v1/extension/lease`);
  const output = execFileSync('wrk', args, { encoding: 'utf8' });
  const rate = Number((output.match(/Requests\/sec:\s+([0-9.]+)/) || [0, 0])[1]);
  const p99 = (output.match(/99%\s+([0-9.]+[a-z]+)/) || [0, '-'])[1];
  const errors = output.match(/Non-2xx or 3xx responses: (\d+)/);
  if (errors || rate === 0) throw new Error(`wrk on port ${port}: ${output}`);
  return { rate, p99 };
}

async function main(argv) {
  if (!NGINX) {
    console.log('skipped: nginx is not installed (Debian package nginx)');
    return SKIPPED;
  }
  if (!onPath('wrk')) {
    console.log('skipped: wrk is not installed (Debian package wrk)');
    return SKIPPED;
  }
  const program = path.resolve(argv[0]);
  const seconds = Number(argv[1] || 5);
  const runs = Number(argv[2] || 1);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-lease-'));
  let service = null;
  let nginx = null;
  try {
    const servicePort = await freePort();
    service = new Service(program, path.join(folder, 'service'), servicePort);
    await service.line(/listening on /, 'the service to listen');
    const client = new Client(servicePort);
    await client.pair(service);
    const lease = await client.request('GET', '/v1/extension/lease');
    client.close();
    if (lease.status !== 200) throw new Error(`the lease answered ${lease.status} ${lease.body}`);
    // nginx's worker runs as an unprivileged user: the body must be readable to it.
    fs.chmodSync(folder, 0o755);
    const bodyFile = path.join(folder, 'lease.json');
    fs.writeFileSync(bodyFile, lease.body, { mode: 0o644 });
    const nginxPort = await freePort();
    nginx = await startNginx(folder, nginxPort, bodyFile);
    const headers = { origin: ORIGIN, authorization: `Bearer ${client.token}` };

    const ratios = [];
    for (let run = 1; run <= runs; run += 1) {
      const figures = {};
      for (const connections of CONNECTIONS) {
        const base = wrk(nginxPort, connections, seconds, {});
        const ours = wrk(servicePort, connections, seconds, headers);
        const ratio = ours.rate / base.rate;
        figures[connections] = Number(ratio.toFixed(3));
        console.log(`run ${run}, ${String(connections).padStart(2)} connections: nginx ${base.rate.toFixed(0)} req/s ` +
          `(p99 ${base.p99}), service ${ours.rate.toFixed(0)} req/s (p99 ${ours.p99}), ${ratio.toFixed(2)}x`);
      }
      ratios.push(figures);
    }
    console.log(JSON.stringify({ body_bytes: Buffer.byteLength(lease.body), ratios }));
    return 0;
  } finally {
    if (nginx) await nginx.stop();
    if (service) await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
  console.log(error.stack);
  process.exit(1);
});
