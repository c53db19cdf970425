<?php
/*
 * Plugin Name: Shop
 */
use Shop\Admin\Settings;
use Shop\Includes\Cart;
use Shop\Includes\Missing;

function shop_boot() {
    Settings::register();
    $cart = new Cart();
    \Shop\Lib\log_line('boot');
    wp_remote_get('https://api.example.com/ping');
}
