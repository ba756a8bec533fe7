#!/usr/bin/env bash
# Starts a private nginx for the HTTP tests: prefix, config, logs, temp paths and served files
# under the given folder, listening on 127.0.0.1 only.
#   scripts/nginx-start.sh PREFIX PORT
set -euo pipefail
prefix=${1:?prefix folder}
port=${2:?port}
mkdir -p "$prefix"/{conf,logs,tmp,html/dir}
prefix=$(cd "$prefix" && pwd)

if [ -f "$prefix/nginx.pid" ] && kill -0 "$(cat "$prefix/nginx.pid")" 2>/dev/null; then
  kill "$(cat "$prefix/nginx.pid")" 2>/dev/null || true
  sleep 0.5
fi

html=$prefix/html
printf '<html><head><title>Quarn test page</title></head>\n<body><a href="dir/b.html">b</a> <img src="pic.png"></body></html>\n' >"$html/index.html"
printf 'second page\n' >"$html/dir/b.html"
# A small picture (PNG signature and a few bytes are enough for a transfer test).
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90wS\xde\x00\x00\x00\x0cIDATx\x9cc\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00IEND\xaeB`\x82' >"$html/pic.png"
# A large body: 3 MB of a repeating pattern.
head -c 3000000 /dev/zero | tr '\0' 'q' >"$html/large.bin"
# A page sent without Content-Length (server-side includes make nginx omit it).
printf 'length-less start <!--# echo var="host" --> end\n' >"$html/ssi.shtml"
chmod -R a+rX "$prefix/html"
# The login of the paths below /private- (test only).
printf 'quarnsite:{PLAIN}S1te-Test-Only\n' >"$prefix/conf/site.htpasswd"

cat >"$prefix/conf/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log $prefix/logs/access.log;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  default_type application/octet-stream;
  types { text/html html shtml; image/png png; image/jpeg jpg; image/gif gif; video/mpeg mpg; }
  keepalive_timeout 5;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    absolute_redirect off;
    root $html;
    location = /moved-permanently { return 301 /index.html; }
    location = /moved { return 302 http://127.0.0.1:$port/dir/b.html; }
    location = /relative-move { return 302 dir/b.html; }
    location = /loop { return 302 /loop; }
    location = /no-location { return 302; }
    location = /echo-auth { default_type text/plain; return 200 "auth=[\$http_authorization] proxy=[\$http_proxy_authorization] host=[\$http_host] uri=[\$request_uri]"; }
    location = /echo-headers { default_type text/plain; return 200 "ua=[\$http_user_agent] accept=[\$http_accept] x=[\$http_x_test]"; }
    location /echo/ { default_type text/plain; return 200 "uri=[\$request_uri]"; }
    location ~ \.shtml\$ { ssi on; }
    # Generated scan sites: any path below /moved/ answers 302 and below /gone/ 301, each
    # pointing at the same path without that prefix.
    location /moved/ { rewrite ^/moved(/.*)\$ \$1 redirect; }
    location /gone/ { rewrite ^/gone(/.*)\$ \$1 permanent; }
    # Paths starting with /slow- are sent at 100 KB/s per connection.
    location ~ ^/slow- { limit_rate 100k; }
    # Paths starting with /loop- redirect to themselves: a redirect loop.
    location ~ ^/loop- { return 302 \$uri; }
    # Paths starting with /error-500- answer 500, as a server that fails.
    location ~ ^/error-500- { return 500; }
    # Paths starting with /lengthless- are sent without a length (server-side includes on).
    location ~ ^/lengthless- { ssi on; ssi_types *; }
    # Paths starting with /private- answer 401 until the request carries the login.
    location ^~ /private- { auth_basic "Quarn test site"; auth_basic_user_file $prefix/conf/site.htpasswd; }
  }
}
CONF

nginx -p "$prefix" -c "$prefix/conf/nginx.conf" -e "$prefix/logs/error.log" >"$prefix/logs/stdout.log" 2>&1 &
for _ in $(seq 1 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
    exit 0
  fi
  sleep 0.1
done
echo "nginx did not start on port $port" >&2
cat "$prefix/logs/error.log" >&2 || true
exit 1
