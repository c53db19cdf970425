<?php

namespace App\Controller;

use Symfony\Component\HttpFoundation\Response;
use Symfony\Component\Routing\Attribute\Route;

#[Route('/products')]
final class ProductController
{
    #[Route('', name: 'product_index', methods: ['GET'])]
    #[Route('/page/{page}', name: 'product_page', methods: ['GET'])]
    public function index(int $page = 1): Response
    {
        return new Response('');
    }

    #[Route('/{id}', name: 'product_delete', methods: ['DELETE'])]
    public function delete(int $id): Response
    {
        return new Response('');
    }
}
