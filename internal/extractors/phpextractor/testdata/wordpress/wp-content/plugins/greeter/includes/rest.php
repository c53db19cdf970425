<?php

add_action('rest_api_init', function () {
    register_rest_route('greeter/v1', '/greetings', [
        'methods' => 'GET',
        'callback' => 'greeter_list',
    ]);
});
