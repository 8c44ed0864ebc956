<?php
// Installs the test blog from the command line, as the web installer would, and gives the
// user's application password as one JSON line.
//   php WordPressSite.php <document root> <site address> <user> <password>
[, $root, $url, $user, $password] = $argv;

define('ABSPATH', rtrim($root, '/') . '/');
define('WP_INSTALLING', true);
$_SERVER['HTTP_HOST'] = parse_url($url, PHP_URL_HOST) . ':' . parse_url($url, PHP_URL_PORT);
$_SERVER['REQUEST_URI'] = '/';

// The machine sends no mail: the installer's greeting goes nowhere.
function wp_mail() { return true; }

require ABSPATH . 'wp-config.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';

$installed = wp_install('Test Blog', $user, $user . '@example.invalid', true, '', wp_slash($password));
if (is_wp_error($installed['user_id'] ?? null) || empty($installed['user_id'])) {
    fwrite(STDERR, "wp_install failed\n");
    exit(1);
}
update_option('siteurl', rtrim($url, '/'));
update_option('home', rtrim($url, '/'));
switch_theme('twentytwentyone');
// The front page shows whole posts, pictures and clips included.
set_theme_mod('display_excerpt_or_full_post', 'full');

[$applicationPassword] = WP_Application_Passwords::create_new_application_password($installed['user_id'], ['name' => 'relay']);
echo json_encode(['applicationPassword' => $applicationPassword]), "\n";
