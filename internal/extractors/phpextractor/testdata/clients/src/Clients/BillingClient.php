<?php

namespace Acme\Clients;

use GuzzleHttp\Client;

class BillingClient
{
    private Client $client;

    public function __construct()
    {
        $this->client = new Client(['base_uri' => getenv('BILLING_SERVICE_URL')]);
    }

    public function invoices(int $id)
    {
        return $this->client->get('/invoices/{id}');
    }

    public function pay()
    {
        return $this->client->post('/payments?async=1');
    }

    public function external()
    {
        return $this->client->get('https://user:secret@billing.example.com/v1/ping');
    }
}
