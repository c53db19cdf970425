<?php
namespace Shop\Admin;

use Shop\Includes\Cart;

class Settings
{
    public static function register(): void
    {
        Cart::class;
        $this_cart = new Cart();
        $this_cart->total();
    }
}
