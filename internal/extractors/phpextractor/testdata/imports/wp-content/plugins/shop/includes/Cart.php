<?php
namespace Shop\Includes;

use Shop\Lib\Money;
use GuzzleHttp\Client;

class Cart
{
    public function total(): Money
    {
        return new Money(0);
    }

    public function sync(Client $client): void
    {
        $client->post('/cart');
    }
}
