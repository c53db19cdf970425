<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a4')->group(function () {
    require __DIR__.'/l5.php';
});
Route::prefix('b4')->group(function () {
    require __DIR__.'/l5.php';
});
