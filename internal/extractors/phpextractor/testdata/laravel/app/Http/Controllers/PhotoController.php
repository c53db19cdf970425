<?php

namespace App\Http\Controllers;

use App\Http\Controllers\Concerns\DestroysRecords;

class PhotoController extends Controller
{
    use DestroysRecords;

    public function create() {}
    public function store() {}
    public function show($photo) {}
    public function edit($photo) {}
    public function update($photo) {}
}
