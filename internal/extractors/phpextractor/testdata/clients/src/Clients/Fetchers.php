<?php

namespace Acme\Clients;

use Illuminate\Support\Facades\Http;

function fetchAll($httpClient)
{
    Http::post('/login');
    Http::withToken('t')->acceptJson()->get('/me/{id}');
    $httpClient->request('DELETE', '/sessions/current');
    $ch = curl_init();
    curl_setopt($ch, CURLOPT_URL, '/api/items');
    return file_get_contents('data/seed.json');
}
