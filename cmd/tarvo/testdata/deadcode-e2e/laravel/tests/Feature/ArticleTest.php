<?php

namespace Tests\Feature;

use Illuminate\Support\Facades\Http;
use Tests\TestCase;

use function App\Support\cents;

class ArticleTest extends TestCase
{
    public function test_creates_an_article()
    {
        Http::post('https://blog.example.com/api/articles', ['title' => 'x', 'price' => cents(250)]);
    }
}
